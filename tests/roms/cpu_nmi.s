; The vertical-blank NMI. The program enables NMI generation and spins on a
; single JMP; the handler records what the interrupt pushed, and after the
; second NMI turns generation off and marks the end.
;   $0600  status pushed by the NMI (B clear, U set, I set by the SEI)
;   $0601  return address pushed, low byte; $0602 high byte (expected: spin)
;   $0603  NMIs taken
;   $0605  address of spin, low byte; $0606 high byte
;   $06FF  1 after the second NMI
.include "nes.inc"
INES_HEADER 0

RESULT = $0600
DONE   = $06FF

.segment "CODE"
reset:
    sei                 ; the NMI is taken regardless
    ldx #$FF
    txs
    lda #<spin
    sta RESULT+5
    lda #>spin
    sta RESULT+6
    lda #$80            ; generate an NMI at the start of vertical blank
    sta PPUCTRL
spin:
    jmp spin

nmi:
    tsx
    lda $0101,x
    sta RESULT+0
    lda $0102,x
    sta RESULT+1
    lda $0103,x
    sta RESULT+2
    inc RESULT+3
    lda RESULT+3
    cmp #2
    bne @return
    lda #0
    sta PPUCTRL
    lda #1
    sta DONE
@return:
    rti

irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
