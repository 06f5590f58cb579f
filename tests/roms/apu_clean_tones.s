; Steady sounds in turn for the sound-quality tests, each started on a
; vertical-blank interrupt and held for SOUND_FRAMES frames: pulse 1 at half
; duty and volume 15 with timer periods 253, 63, 31 and 15 (440.4, 1747.8,
; 3495.6 and 6991.3 Hz), the triangle with periods 126 and 15 (440.4 and
; 3495.6 Hz), then the noise in its long mode at volume 15 with period
; index 13 (1016 cycles), which lasts. Length counters are halted, so
; nothing ends by itself.
.include "nes.inc"
INES_HEADER 0

SOUND_FRAMES = 200
SOUNDS = 7

.segment "ZEROPAGE"
frames:   .res 1        ; vertical-blank interrupts since the sound began
channel:  .res 2        ; the sound's first register

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #>PULSE1_CONTROL
    sta channel + 1     ; every channel's registers are at $40xx
    lda #%10000000      ; an interrupt at each vertical blank
    sta PPUCTRL
    ldx #0
next:
    lda #0
    sta frames
@start:                 ; each sound starts on an interrupt
    lda frames
    beq @start
    lda status, x
    sta APU_STATUS
    lda base, x
    sta channel
    ldy #0
    lda control, x
    sta (channel), y
    iny
    lda #0              ; pulse 1's sweep off (nothing for the others)
    sta (channel), y
    iny
    lda periodLow, x
    sta (channel), y
    iny
    lda periodHigh, x
    sta (channel), y
    lda #0
    sta frames
@hold:
    lda frames
    cmp #SOUND_FRAMES
    bne @hold
    inx
    cpx #SOUNDS
    bne next
forever:
    jmp forever

nmi:
    inc frames
irq:
    rti

.segment "RODATA"
; By sound: the channel enabled in $4015, its first register's address,
; and the values of its control, period low and period high registers
; (the last with length index 1).
status:
    .byte %00001, %00001, %00001, %00001, %00100, %00100, %01000
base:
    .byte <PULSE1_CONTROL, <PULSE1_CONTROL, <PULSE1_CONTROL, <PULSE1_CONTROL
    .byte <TRIANGLE_CONTROL, <TRIANGLE_CONTROL, <NOISE_CONTROL
control:
    .byte %10111111, %10111111, %10111111, %10111111   ; duty 2, halt, constant volume 15
    .byte %11111111, %11111111                         ; control, linear reload 127
    .byte %00111111                                    ; halt, constant volume 15
periodLow:
    .byte 253, 63, 31, 15, 126, 15, 13
periodHigh:
    .byte %00001000, %00001000, %00001000, %00001000, %00001000, %00001000, %00001000

.segment "VECTORS"
    .word nmi, reset, irq
