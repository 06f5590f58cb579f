; Test program for the headless runner's --until-text: prints its verdict
; in nametable 0 with the picture shown, as the public test ROMs do, so
; that a screenshot shows whether the text was drawn. Every tile but tile 0
; is a solid block of colour 1 (white on black).
;   $00  frames since reset: the NMI of frame k (the first being 0) makes it k + 1
; In frame 20's vertical blank "Passed" is written in row 4, column 2, its
; tiles the characters' ASCII codes; in frame 30's "Done" in row 8, column
; 2, in a font that starts with the blank at tile 0 (each tile 32 below its
; character's code).
.include "nes.inc"
INES_HEADER 0

FRAME = $00

PASSED_FRAME = 20
DONE_FRAME   = 30
FONT_START   = $20          ; the character tile 0 stands for in the second font
SHOW_BACKGROUND = %00001010 ; the background, its left column too
NMI_ON       = $80

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    sta FRAME
    ; The PPU takes writes once two vertical blanks have begun.
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-
    ; Black backdrop, colour 1 white.
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #$0F
    sta PPUDATA
    lda #$30
    sta PPUDATA
    jsr show
forever:
    jmp forever

nmi:
    lda FRAME
    cmp #PASSED_FRAME
    bne :+
    ldx #passed_text - texts
    jsr print
:   lda FRAME
    cmp #DONE_FRAME
    bne :+
    ldx #done_text - texts
    jsr print
:   jsr show
    inc FRAME
irq:
    rti

; The picture from the top left of nametable 0, the background shown and
; the NMI on.
show:
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #NMI_ON
    sta PPUCTRL
    lda #SHOW_BACKGROUND
    sta PPUMASK
    rts

; Prints the text at texts + X: its nametable address, high byte first,
; then its tiles up to a 0.
print:
    bit PPUSTATUS
    lda texts,x
    sta PPUADDR
    lda texts+1,x
    sta PPUADDR
:   lda texts+2,x
    beq :+
    sta PPUDATA
    inx
    bne :-
:   rts

.segment "RODATA"
texts:
passed_text: .byte $20, $82, "Passed", 0    ; row 4, column 2
done_text:   .byte $21, $02                 ; row 8, column 2
             .byte 'D' - FONT_START, 'o' - FONT_START, 'n' - FONT_START, 'e' - FONT_START, 0

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
; Pattern table $0000 (the background): tile 0 blank, every other tile
; colour 1 in all its pixels.
    .res 16, 0
.repeat 255
    .res 8, $FF                 ; plane 0
    .res 8, $00                 ; plane 1
.endrepeat
