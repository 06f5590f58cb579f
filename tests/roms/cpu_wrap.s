; Address arithmetic that stays within a page. Each case plants the right
; byte where the 6502 looks and a decoy where a carry into the next page
; would look.
;   $0600  1 when JMP ($10FF) took its high byte from $1000 (RAM $0000)
;   $0601  LDA ($FF),Y: pointer from $00FF and $0000 (expected $5A)
;   $0602  LDA ($FE,X) with X = 1: pointer from $00FF and $0000 (expected $3C)
;   $0603  LDA ($80,X) with X = $81: pointer from $0001 and $0002 (expected $C3)
;   $0604  LDA $FF,X with X = 1 reads $0000 (expected $06)
;   $0605  LDX $FF,Y with Y = 1 reads $0000 (expected $06)
;   $0606  STA $F0,X with X = $20 wrote $0010 (expected $77), not $0110
;   $06FE  $BB if a wrong jump ran into zero-filled RAM (a BRK)
;   $06FF  1 when the program reached its end
.include "nes.inc"
INES_HEADER 0

RESULT = $0600
FAIL   = $06FE
DONE   = $06FF

.segment "CODE"
reset:
    ldx #$FF
    txs
    ; JMP ($10FF): $10FF and $1000 mirror RAM $00FF and $0000; $1100 mirrors $0100.
    lda #<jmp_ok
    sta $00FF
    lda #>jmp_ok
    sta $0000
    lda #$07            ; a carry would jump into zero-filled RAM at $07xx
    sta $0100
    .byte $6C, $FF, $10 ; JMP ($10FF), spelled out: the assembler warns about the page wrap
    .byte $02
jmp_ok:
    lda #1
    sta RESULT+0

    ; Zero-page pointer at $FF -> $0620; the decoy high byte at $0100 -> $0720.
    lda #$20
    sta $00FF
    lda #$06
    sta $0000
    lda #$5A
    sta $0623
    lda #$A5
    sta $0723
    ldy #3
    lda ($FF),y
    sta RESULT+1

    lda #$3C
    sta $0620
    lda #$C4
    sta $0720
    ldx #1
    lda ($FE,x)
    sta RESULT+2

    ; ($80,X) with X = $81 -> pointer at $01/$02 -> $0630; $0101/$0102 hold a decoy.
    lda #$30
    sta $01
    lda #$06
    sta $02
    lda #$40
    sta $0101
    sta $0102
    lda #$C3
    sta $0630
    ldx #$81
    lda ($80,x)
    sta RESULT+3

    ldx #1
    lda $FF,x
    sta RESULT+4

    ldy #1
    ldx $FF,y
    stx RESULT+5

    lda #$00
    sta $0110
    ldx #$20
    lda #$77
    sta $F0,x
    lda $10
    sta RESULT+6
    lda $0110
    bne failed

    lda #1
    sta DONE
forever:
    jmp forever

failed:
irq:
    lda #$BB
    sta FAIL
    jmp forever

nmi:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
