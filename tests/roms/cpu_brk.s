; BRK and RTI. The program sets known flags and breaks; the handler records
; what BRK pushed and the status inside the handler, then returns.
;   $0600  status pushed by BRK (expected: N U B D C = $B9)
;   $0601  return address pushed by BRK, low byte  (expected: after_brk)
;   $0602  return address pushed by BRK, high byte
;   $0603  status inside the handler, as PHP pushes it (I now set: $BD)
;   $0604  status after RTI, as PHP pushes it (I clear again: $B9)
;   $0605  expected return address, low byte; $0606 high byte
;   $06FF  1 when the program reached its end
.include "nes.inc"
INES_HEADER 0

RESULT = $0600
DONE   = $06FF

.segment "CODE"
reset:
    lda #<after_brk
    sta RESULT+5
    lda #>after_brk
    sta RESULT+6
    ldx #$FF            ; also sets N
    txs
    sec
    sed
    cli
    brk
    .byte $02           ; skipped by the return; executing it would halt the CPU
after_brk:
    php
    pla
    sta RESULT+4
    lda #1
    sta DONE
forever:
    jmp forever

irq:
    php                 ; the handler's own status
    tsx
    lda $0101,x
    sta RESULT+3
    lda $0102,x         ; what BRK pushed: status, then the return address
    sta RESULT+0
    lda $0103,x
    sta RESULT+1
    lda $0104,x
    sta RESULT+2
    plp
    rti

nmi:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
