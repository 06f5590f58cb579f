; Test program for the pitfalls report: after power-on it waits for one
; vertical blank and past the picture unit's warm-up, then writes a palette
; entry (early_write), before the second vertical blank; then waits for ever.
.include "nes.inc"
INES_HEADER 0

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
:   bit PPUSTATUS
    bpl :-
    ldy #3              ; about 3900 cycles: past the warm-up's 29,658
:   dex
    bne :-
    dey
    bne :-
    lda #$3F
early_write:
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #$0F
    sta PPUDATA
forever:
    jmp forever

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
