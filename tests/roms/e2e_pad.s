; Test program for the end-to-end tests. Every frame it reads the pad and
; shows it as the backdrop colour, paints a block of background tiles in the
; palette value held at $10 (so a console write there changes the picture),
; and moves a sprite one pixel to the right.
;
; Picture, in console pixels:
;   backdrop: $21 with no button, $16 with A, $1A with B, $28 with START,
;             $14 with any other button (A wins over B over START);
;   block:    columns 32-95, rows 176-207, palette value at $10 ($30 at start);
;   sprite:   8x8, rows 120-127, x = frame count, palette value $27.
.include "nes.inc"
INES_HEADER 0

FRAME       = $00       ; frames since reset: the sprite's x
PAD         = $01       ; bit 7 A, 6 B, 5 SELECT, 4 START, 3 up, 2 down, 1 left, 0 right
BLOCK_COLOR = $10       ; palette value of the block

COLOR_IDLE   = $21
COLOR_A      = $16
COLOR_B      = $1A
COLOR_START  = $28
COLOR_OTHER  = $14
BLOCK_INIT   = $30
SPRITE_COLOR = $27
SPRITE_Y     = 120
SOLID_TILE   = 1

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
    sta PAD
    lda #BLOCK_INIT
    sta BLOCK_COLOR

    ; Let the PPU warm up: two vertical blanks.
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-

    ; The block: four rows of eight solid tiles in nametable 0.
    ldx #0
block_row:
    lda block_addr_hi,x
    sta PPUADDR
    lda block_addr_lo,x
    sta PPUADDR
    lda #SOLID_TILE
    ldy #8
:   sta PPUDATA
    dey
    bne :-
    inx
    cpx #4
    bne block_row

    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80            ; NMI at every vertical blank
    sta PPUCTRL
    lda #$1E            ; show background and sprites
    sta PPUMASK
forever:
    jmp forever

nmi:
    pha
    txa
    pha

    ; Strobe the pad, then shift its eight buttons in, A first.
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #8
:   lda JOY1
    lsr a
    rol PAD
    dex
    bne :-

    ; The backdrop colour tells which button is held.
    lda PAD
    ldx #COLOR_A
    asl a
    bcs backdrop_chosen
    ldx #COLOR_B
    asl a
    bcs backdrop_chosen
    asl a               ; SELECT
    bcs other_button
    ldx #COLOR_START
    asl a
    bcs backdrop_chosen
    ldx #COLOR_IDLE
    cmp #0              ; the four directions are left in bits 7-4
    beq backdrop_chosen
other_button:
    ldx #COLOR_OTHER
backdrop_chosen:
    bit PPUSTATUS
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    stx PPUDATA         ; $3F00: backdrop
    lda #$0F
    sta PPUDATA         ; $3F01
    sta PPUDATA         ; $3F02
    lda BLOCK_COLOR
    sta PPUDATA         ; $3F03: colour 3 of background palette 0, the block
    lda #$3F
    sta PPUADDR
    lda #$13
    sta PPUADDR
    lda #SPRITE_COLOR
    sta PPUDATA         ; $3F13: colour 3 of sprite palette 0

    ; Sprite 0 moves one pixel to the right per frame.
    lda #0
    sta OAMADDR
    lda #SPRITE_Y
    sta OAMDATA
    lda #SOLID_TILE
    sta OAMDATA
    lda #0
    sta OAMDATA
    lda FRAME
    sta OAMDATA
    inc FRAME

    lda #0
    sta PPUSCROLL
    sta PPUSCROLL

    pla
    tax
    pla
irq:
    rti

.segment "RODATA"
; Rows 22 to 25 of nametable 0, from column 4: $2000 + row * 32 + 4.
block_addr_hi: .byte $22, $22, $23, $23
block_addr_lo: .byte $C4, $E4, $04, $24

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 16, $00        ; tile 0: transparent
    .res 16, $FF        ; tile 1: solid, colour 3
