; Where the two machines differ, in one program. It first makes a sprite DMA
; (the instruction at $C002, whose cost a test measures), then reads an
; address nothing answers and the first pad, lets the audio unit's frame
; interrupt through and, after the picture unit's warm-up, turns the NMI on. The NMI handler turns the NMI off
; and on again while the vertical-blank flag is still set, the first time
; it runs: the console raises a second NMI at once, inside the handler.
;   $0620  read of $5000 (nothing there): the data bus's last value on the console
;   $0621  first read of $4016 after a strobe, no button held
;   $0610  1 once the frame interrupt reached its handler
;   $0630  1 once an NMI came while the NMI handler ran
.include "nes.inc"
INES_HEADER 0

OPEN_BUS   = $0620
PAD_READ   = $0621
FRAME_IRQ  = $0610
NESTED_NMI = $0630
IN_NMI     = $0631
TOGGLED    = $0632

.segment "CODE"
reset:                  ; $C000
    lda #$02
    sta OAMDMA          ; $C002: page 2 to sprite memory
    sei
    ldx #$FF
    txs
    lda $5000
    sta OPEN_BUS
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    lda JOY1
    sta PAD_READ
    lda #0
    sta APU_FRAME_COUNTER ; four-step mode, frame interrupt on
    cli
    bit PPUSTATUS       ; the picture unit takes PPUCTRL writes after its warm-up:
@warm1:                 ; two vertical blanks
    bit PPUSTATUS
    bpl @warm1
@warm2:
    bit PPUSTATUS
    bpl @warm2
    lda #$80
    sta PPUCTRL
spin:
    jmp spin

nmi:
    pha
    lda IN_NMI
    beq @first
    lda #1
    sta NESTED_NMI
    pla
    rti
@first:
    lda #1
    sta IN_NMI
    lda TOGGLED
    bne @out
    inc TOGGLED
    lda #0
    sta PPUCTRL
    lda #$80
    sta PPUCTRL         ; the flag is still set: the console's NMI output rises again
    nop
    nop
@out:
    lda #0
    sta IN_NMI
    pla
    rti

irq:
    pha
    lda APU_STATUS      ; acknowledges the frame interrupt
    lda #1
    sta FRAME_IRQ
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq
