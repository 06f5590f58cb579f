; A steady tone on pulse 1 for the sound tests: duty 2 (half high), constant
; volume 15, timer period 111, so 1789773 / (16 x 112) = 998.8 Hz. The
; length counter is halted, so the tone lasts.
.include "nes.inc"
INES_HEADER 0

PERIOD = 111

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #%00000001      ; pulse 1 on
    sta APU_STATUS
    lda #%10111111      ; duty 2, halt, constant volume 15
    sta PULSE1_CONTROL
    lda #0              ; sweep off; its target, 2 x 111, is in range
    sta PULSE1_SWEEP
    lda #<PERIOD
    sta PULSE1_TIMER_LOW
    lda #>PERIOD | %00001000 ; length index 1
    sta PULSE1_TIMER_HIGH
forever:
    jmp forever

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
