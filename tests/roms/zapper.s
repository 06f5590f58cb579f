; Test program for the Zapper in port 2. The top half of the picture
; (rows 0-119) is white, the bottom half (rows 120-239) black. The program
; reads $4017 over and over, from one vertical blank to the next, and keeps
; what the reads saw; at each vertical blank it shows the frame just read in
; RAM and in the backdrop colour (the bottom half), then starts again.
;
; RAM, for the frame before the last vertical blank:
;   $20      1 when a read saw light (bit 3 clear), else 0
;   $21-$22  the reads that saw light (low byte first)
;   $23-$24  the number of the first read that saw light, counted from
;            the vertical blank ($FFFF when none did)
;   $25      $10 when a read saw the trigger pulled (bit 4 set), else 0
;   $26      the vertical blanks since reset (counted by the NMI, wrapping)
; The poll loop takes 28 CPU cycles a read while it sees no light and the
; trigger is released; 41 a read while it sees light (43 with the trigger).
;
; Backdrop: $0F (black) nothing seen, $06 (dark red) the trigger alone,
; $09 (dark green) light alone, $02 (dark blue) the trigger and light; all
; of them dark to the Zapper.
.include "nes.inc"
INES_HEADER 0

OUT_SEEN    = $20
OUT_COUNT   = $21
OUT_FIRST   = $23
OUT_TRIGGER = $25
NMIS        = $26
POLLS       = $00       ; reads since the vertical blank (two bytes)
LAST        = $02       ; the last read
SEEN        = $03
COUNT       = $04       ; two bytes
FIRST       = $06       ; two bytes
TRIGGER     = $08

LIGHT_NOT_SEEN = $08
TRIGGER_PULLED = $10
WHITE          = $30
SOLID_TILE     = 1
WHITE_ROWS     = 15     ; tile rows of white: 120 pixel rows

.segment "CODE"
; First in the segment, so that no branch crosses a page.
poll:
    inc POLLS
    bne :+
    inc POLLS+1
:   lda JOY2
    sta LAST
    and #TRIGGER_PULLED
    beq :+
    sta TRIGGER
:   lda LAST
    and #LIGHT_NOT_SEEN
    bne poll
    lda SEEN
    bne counted
    lda #1
    sta SEEN
    lda POLLS
    sta FIRST
    lda POLLS+1
    sta FIRST+1
counted:
    inc COUNT
    bne poll
    inc COUNT+1
    jmp poll

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    jsr clear_counts

    ; Let the PPU warm up: two vertical blanks.
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-

    ; Nametable 0: WHITE_ROWS rows of solid tiles, then blank ones and
    ; the attributes (all palette 0).
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldy #WHITE_ROWS
    lda #SOLID_TILE
white_row:
    ldx #32
:   sta PPUDATA
    dex
    bne :-
    dey
    bne white_row
    lda #0
    ldy #4              ; the rest of the table's 1024 bytes: 544, four runs of 136
blank_run:
    ldx #136
:   sta PPUDATA
    dex
    bne :-
    dey
    bne blank_run

    lda #$0F
    jsr set_backdrop
    lda #$3F
    sta PPUADDR
    lda #$03
    sta PPUADDR
    lda #WHITE
    sta PPUDATA         ; $3F03: colour 3 of background palette 0, the solid tiles

    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80            ; NMI at every vertical blank
    sta PPUCTRL
    lda #$0A            ; show the background, in the left column too
    sta PPUMASK
    jmp poll

; The backdrop ($3F00) takes the colour in A.
set_backdrop:
    bit PPUSTATUS
    ldx #$3F
    stx PPUADDR
    ldx #$00
    stx PPUADDR
    sta PPUDATA
    rts

clear_counts:
    lda #0
    sta POLLS
    sta POLLS+1
    sta SEEN
    sta COUNT
    sta COUNT+1
    sta TRIGGER
    lda #$FF
    sta FIRST
    sta FIRST+1
    rts

nmi:
    pha
    txa
    pha
    ldx #0
:   lda SEEN,x          ; SEEN, COUNT, FIRST and TRIGGER lie in OUT's order
    sta OUT_SEEN,x
    inx
    cpx #6
    bne :-
    ; The backdrop: bit 0 of the index the trigger, bit 1 light.
    ldx #0
    lda TRIGGER
    beq :+
    inx
:   lda SEEN
    beq :+
    inx
    inx
:   lda backdrops,x
    jsr set_backdrop
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80            ; nametable 0 again: the palette's address had chosen another
    sta PPUCTRL
    jsr clear_counts
    inc NMIS
    pla
    tax
    pla
irq:
    rti

.segment "RODATA"
backdrops: .byte $0F, $06, $09, $02

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 16, $00        ; tile 0: transparent
    .res 16, $FF        ; tile 1: solid, colour 3
