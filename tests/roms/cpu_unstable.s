; The undocumented stores that AND in the target's high byte plus one, and
; the three unstable instructions that only step over their operands.
;   $0640  SHX $06F0,Y (Y = 0, X = $FF) wrote $07 to $06F0
;   $0641  SHY $05FF,X (X = 1, Y = $FF): carried to $0600, wrote $07 there
;   $0642  SHA $0650,Y (Y = 0, A = $FF, X = $F3): wrote $03 to $0650
;   $0643  SHA ($10),Y (pointer $05F0, Y = $20): carried to $0610, wrote A & X & $07
;   $0644  A after ANE #$FF and LXA #$FF (unchanged: $12)
;   $0645  X after them (unchanged: $34)
;   $0646  status before them, as PHP pushes it; $0647 status after them
;   $0648  S after TAS $0660,Y (unchanged: $F0)
;   $0649  $0660 after TAS (unchanged: $99)
;   $06FF  1 when the program reached its end
.include "nes.inc"
INES_HEADER 0
.setcpu "6502X"

RESULT = $0640
DONE   = $06FF

.segment "CODE"
reset:
    ldx #$FF
    txs

    ldx #$FF
    ldy #0
    shx $06F0,y
    lda $06F0
    sta RESULT+0

    ldx #1
    ldy #$FF
    shy $05FF,x
    lda $0600
    sta RESULT+1

    lda #$FF
    ldx #$F3
    ldy #0
    sha $0650,y
    lda $0650
    sta RESULT+2

    lda #$F0
    sta $10
    lda #$05
    sta $11
    lda #$FF
    ldx #$FF
    ldy #$20
    sha ($10),y
    lda $0610
    sta RESULT+3

    lda #$12
    ldx #$34
    sec
    php
    ane #$FF
    .byte $AB, $FF      ; LXA #$FF
    php
    sta RESULT+4
    stx RESULT+5
    pla
    sta RESULT+7
    pla
    sta RESULT+6

    lda #$99
    sta $0660
    ldx #$F0
    txs
    lda #$FF
    ldx #$FF
    ldy #0
    tas $0660,y
    tsx
    stx RESULT+8
    lda $0660
    sta RESULT+9
    ldx #$FF
    txs

    lda #1
    sta DONE
forever:
    jmp forever

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
