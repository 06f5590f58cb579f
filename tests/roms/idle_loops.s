; Test program for idle-loop skipping: each frame it waits in the loops a
; program waits in, and counts what it saw.
;   a poll of the PPU's status for the vertical blank (BIT / BPL), once
;   a loop on a RAM byte the NMI changes (CMP / BEQ), every frame
;   a loop on a byte of program memory, `gate` ($00): the program stays
;   there for good, unless a cheat makes the byte $01 (GATE_CHEAT)
;   $0300  frames counted by the NMI
;   $0301  turns of the main loop
.include "nes.inc"
INES_HEADER 0

FRAMES = $0300
TURNS  = $0301

.segment "CODE"
gate:                   ; $C000
    .byte $00
reset:
    sei
    cld
    ldx #$FF
    txs
@vblank:
    bit PPUSTATUS
    bpl @vblank
    lda #$80            ; an NMI at each vertical blank
    sta PPUCTRL
main:
    inc TURNS
    lda FRAMES
@frame:
    cmp FRAMES
    beq @frame
@gate:
    lda gate
    beq @gate
    jmp main

nmi:
    inc FRAMES
    rti

irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
