; A still picture for the frame test.
;
; After two vertical blanks the program fills palette RAM, nametables $2000
; and $2400 (vertical mirroring: $2800 repeats $2000, $2C00 repeats $2400),
; prepares four sprites in the page at $0200, and turns NMI on. Only the NMI
; handler copies the sprites in (OAMDMA) and sets the scroll, so both show up
; only once NMIs arrive. It counts them at $0010.
;
; Nametable $2000: tile 3 (colour 3) everywhere, except tile 4 (left half
;   colour 1, right half colour 2) at row 1 column 2 and tile 0 (transparent)
;   at row 21 columns 0-11. Every attribute byte is $E4: in each 32x32 block
;   the top-left quadrant uses palette 0, top-right 1, bottom-left 2,
;   bottom-right 3.
; Nametable $2400: tile 1 (colour 1) everywhere, attributes 0.
; Scroll x 12, y 8 with PPUCTRL $90: NMI on, base nametable $2000,
;   background tiles from $1000, sprite tiles from $0000.
.include "nes.inc"
INES_HEADER INES_VERTICAL

OAM_PAGE  = $0200
NMI_COUNT = $0010
SCROLL_X  = 12
SCROLL_Y  = 8
CTRL_ON   = %10010000
MASK_ON   = %00011110

.segment "ZEROPAGE"
attribute: .res 1

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    bit PPUSTATUS
@vblank1:
    bit PPUSTATUS
    bpl @vblank1
@vblank2:
    bit PPUSTATUS
    bpl @vblank2

    ; All 32 palette bytes from $3F00.
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@palette:
    lda palette,x
    sta PPUDATA
    inx
    cpx #32
    bne @palette

    lda #$20
    ldx #3
    ldy #$E4
    jsr fillNametable
    lda #$24
    ldx #1
    ldy #$00
    jsr fillNametable

    ; Row 1, column 2 of $2000: tile 4.
    lda #$20
    sta PPUADDR
    lda #$22
    sta PPUADDR
    lda #4
    sta PPUDATA
    ; Row 21, columns 0-11 of $2000 ($22A0): tile 0.
    lda #$22
    sta PPUADDR
    lda #$A0
    sta PPUADDR
    lda #0
    ldx #12
@hole:
    sta PPUDATA
    dex
    bne @hole

    ; Sprite page: everything below the picture (y 255) but the four sprites.
    lda #$FF
    ldx #0
@clear:
    sta OAM_PAGE,x
    inx
    bne @clear
    ldx #0
@sprites:
    lda sprites,x
    sta OAM_PAGE,x
    inx
    cpx #16
    bne @sprites

    lda #MASK_ON
    sta PPUMASK
    lda #CTRL_ON
    sta PPUCTRL
@forever:
    jmp @forever

; Fills the nametable at A*256 with tile X and its attribute table with Y.
fillNametable:
    bit PPUSTATUS
    sta PPUADDR
    lda #0
    sta PPUADDR
    sty attribute
    txa
    ldy #3
@page:                  ; 3 x 256 tiles
    ldx #0
@tile:
    sta PPUDATA
    inx
    bne @tile
    dey
    bne @page
    ldx #192            ; and 192 more: 960
@rest:
    sta PPUDATA
    dex
    bne @rest
    lda attribute
    ldx #64
@attribute:
    sta PPUDATA
    dex
    bne @attribute
    rts

nmi:
    pha
    lda #0
    sta OAMADDR
    lda #>OAM_PAGE
    sta OAMDMA
    bit PPUSTATUS
    lda #SCROLL_X
    sta PPUSCROLL
    lda #SCROLL_Y
    sta PPUSCROLL
    lda #CTRL_ON
    sta PPUCTRL
    inc NMI_COUNT
    pla
    rti

.segment "RODATA"
palette:
    .byte $02, $05, $06, $07    ; background 0; entry 0 is the backdrop
    .byte $00, $09, $0A, $0B    ; background 1
    .byte $00, $11, $12, $13    ; background 2
    .byte $00, $19, $1A, $1B    ; background 3
    .byte $2C, $21, $22, $23    ; sprite 0; $3F10 shares entry 0, so the backdrop ends up $2C
    .byte $00, $24, $25, $26    ; sprite 1
    .byte $00, $29, $2A, $2B    ; sprite 2
    .byte $00, $31, $32, $33    ; sprite 3

sprites:                        ; y, tile, attributes, x
    .byte 100, 5, $00, 40       ; 0: in front, palette 0
    .byte 100, 5, $41, 60       ; 1: in front, flipped horizontally, palette 1
    .byte 160, 5, $22, 80       ; 2: behind the background, palette 2
    .byte 20,  5, $03, 252      ; 3: in front at the right edge, palette 3

.segment "VECTORS"
    .word nmi, reset, nmi

.segment "CHARS"
; Pattern table $0000 (sprites). Tile 5, every row: columns 0-3 colour 1,
; 4-5 transparent, 6-7 colour 2.
    .res 5 * 16, 0
    .res 8, $F0                 ; plane 0
    .res 8, $03                 ; plane 1
    .res $1000 - 6 * 16, 0
; Pattern table $1000 (background).
    .res 16, 0                  ; tile 0: transparent
    .res 8, $FF                 ; tile 1: colour 1
    .res 8, $00
    .res 8, $00                 ; tile 2: colour 2
    .res 8, $FF
    .res 8, $FF                 ; tile 3: colour 3
    .res 8, $FF
    .res 8, $F0                 ; tile 4: columns 0-3 colour 1, 4-7 colour 2
    .res 8, $0F
