; Test program for cheats: copies bytes of its program memory into RAM over
; and over, so that a test sees what each read answered. No cartridge RAM.
;   $C000-$C002  the bytes $11, $22, $33 (seen at $8000-$8002 too)
;   $00-$02      what reads of $C000-$C002 answered
;   $03          what a read of $8000 answered: the ROM byte of $C000
;   $04          the operand of the instruction at $C003 (lda #$44), which
;                the CPU fetches as part of the instruction
.include "nes.inc"
INES_HEADER 0

.segment "CODE"
values:                 ; $C000
    .byte $11, $22, $33
reset:                  ; $C003
    lda #$44            ; the operand at $C004
    sta $04
    lda values
    sta $00
    lda values+1
    sta $01
    lda values+2
    sta $02
    lda $8000
    sta $03
    jmp reset
nmi:
    rti

.segment "VECTORS"
    .word nmi, reset, nmi
