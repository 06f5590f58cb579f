; JAM and recovery by reset. Work RAM survives a reset, so the program counts
; its starts: the first run marks $0600 and halts on a JAM opcode; after a
; reset the second run skips the JAM and marks the end.
;   $0600  $11 from the first run (never $EE: nothing after the JAM runs)
;   $0601  number of starts
;   $06FF  1 when the second run reached its end
.include "nes.inc"
INES_HEADER 0

RESULT = $0600
DONE   = $06FF

.segment "CODE"
reset:
    inc RESULT+1
    lda RESULT+1
    cmp #1
    bne second_run
    lda #$11
    sta RESULT
    .byte $02           ; JAM
    lda #$EE
    sta RESULT
second_run:
    lda #1
    sta DONE
forever:
    jmp forever

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
