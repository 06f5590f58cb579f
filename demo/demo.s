; lumavox demo: a small NROM program that exercises the machine.
;
; What it shows:
;   - a night sky with the title "LUMAVOX" in big bevelled block letters,
;     a subtitle and an instruction line in a hand-drawn font;
;   - all four background palettes (sky and text, the two halves of the
;     title, the ground) and all four sprite palettes (four comets, one per
;     palette, and the player, who can take any of them);
;   - a player made of four sprites: the arrows move it, A gives it the next
;     sprite palette, B the next shape (rocket, critter, smiley), each with
;     a short chirp on the first pulse channel (up for A, down for B);
;   - comets flying across the sky, two of them behind the background, so
;     they pass behind the title and the subtitle;
;   - a ground band that scrolls under a fixed sky: a sprite-zero split.
;
; How a frame runs:
;   The PPU raises the NMI when line 241 begins, the start of vertical blank.
;   The NMI handler copies the sprite shadow page into OAM with one $4014
;   write, sets the scroll for the top of the screen, reads the pad and
;   counts the frame. The main loop waits for that count to change, moves
;   everything and rebuilds the shadow page, then waits for the sprite-zero
;   hit to change the horizontal scroll for the ground band below it.
;
;   The PPU draws a whole line at once when the line ends, from the state it
;   has at that moment. So whatever the NMI handler changes in vertical blank
;   shows in the next frame, and a scroll write made while line N is being
;   drawn takes effect from line N on.

.linecont +                     ; a backslash continues a line (tile art)
.include "nes.inc"

; Horizontal mirroring: the table at $2400 is the one at $2000 again, so the
; ground band, scrolled through the pair, wraps around seamlessly.
INES_HEADER 0

; PPUCTRL: raise the NMI at vertical blank, sprites from the pattern table
; at $1000, background from $0000, data port steps by 1, base table $2000.
CTRL_NMI        = %10000000
CTRL_SPRITES_1000 = %00001000
CTRL_VALUE      = CTRL_NMI | CTRL_SPRITES_1000

; PPUMASK: background and sprites, the leftmost 8 pixels included. The
; sprite-zero hit needs sprites switched on.
MASK_VALUE      = %00011110


; The pad's eight buttons, in the order they are shifted out of $4016 and
; rotated into `buttons`: A ends up in bit 7, Right in bit 0.
BUTTON_A        = %10000000
BUTTON_B        = %01000000
BUTTON_SELECT   = %00100000
BUTTON_START    = %00010000
BUTTON_UP       = %00001000
BUTTON_DOWN     = %00000100
BUTTON_LEFT     = %00000010
BUTTON_RIGHT    = %00000001

; Sprite attribute bits.
ATTR_BEHIND     = %00100000     ; drawn only where the background is transparent

; Sprite tiles, in the pattern table at $1000.
TILE_SPLIT      = $00           ; sprite zero: one opaque row
TILE_COMET      = $01           ; head, then tail at $02
TILE_SHAPES     = $04           ; three shapes of four tiles: top left, top right,
SHAPE_COUNT     = 3             ; bottom left, bottom right

; Where things are.
SPLIT_Y         = 192           ; top line of the ground band (tile row 24)
PLAYER_START_X  = 120
PLAYER_START_Y  = 120
PLAYER_MAX_X    = 256 - 16
PLAYER_MAX_Y    = 240 - 16
PLAYER_SPEED    = 2
COMET_COUNT     = 4

; Sprite slots. This machine draws the sprites in OAM order, so a later
; sprite covers an earlier one: the player comes after the comets.
OAM_SPLIT       = 0 * 4
OAM_COMETS      = 1 * 4         ; two sprites per comet
OAM_PLAYER      = (1 + 2 * COMET_COUNT) * 4

BACKDROP        = $01           ; deep indigo night sky

.segment "ZEROPAGE"
frame:          .res 1          ; counted up by the NMI handler
handledFrame:   .res 1          ; the last frame the main loop has handled
buttons:        .res 1          ; pad state read by the NMI handler
lastButtons:    .res 1          ; pad state the main loop saw last frame
pressed:        .res 1          ; buttons that went down this frame
playerX:        .res 1
playerY:        .res 1
playerPalette:  .res 1          ; 0-3: sprite palette
playerShape:    .res 1          ; 0 to SHAPE_COUNT - 1
bandScroll:     .res 1          ; horizontal scroll of the ground band
cometX:         .res COMET_COUNT
pointer:        .res 2

.segment "BSS"
; The sprite shadow: 64 entries of y, tile, attributes, x. The NMI handler
; copies it into OAM; OAM DMA takes a whole page, so it must start one.
oam:            .res 256
.assert <oam = 0, error, "the sprite shadow must be page aligned"

.segment "CODE"

reset:
    sei                         ; no IRQ source exists, but be explicit
    cld                         ; the CPU has no decimal mode; harmless
    ldx #$FF
    txs

    ; No NMI and no rendering state of ours yet: start from known values.
    lda #0
    sta PPUCTRL
    sta PPUMASK

    ; Pulse 1 on, for the chirps; it stays silent until one starts.
    lda #%00000001
    sta APU_STATUS

    ; Wait for vertical blank twice before touching VRAM. The first BIT
    ; clears a vertical-blank flag left over from before the reset.
    bit PPUSTATUS
@vblank1:
    bit PPUSTATUS
    bpl @vblank1

    ; Work RAM holds whatever it held at power-on: clear all 2 KiB.
    lda #0
    tax
@clearRam:
    sta $0000, x
    sta $0100, x
    sta $0200, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    sta $0600, x
    sta $0700, x
    inx
    bne @clearRam

@vblank2:
    bit PPUSTATUS
    bpl @vblank2

    jsr loadPalette
    jsr loadNametables
    jsr initSprites

    ; Turn everything on: scroll at the top left, NMI at vertical blank.
    bit PPUSTATUS               ; the next $2005 write is the X scroll
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #CTRL_VALUE
    sta PPUCTRL
    lda #MASK_VALUE
    sta PPUMASK

mainLoop:
    jsr waitFrame
    jsr handleButtons
    jsr moveComets
    inc bandScroll
    jsr drawSprites
    jsr splitGroundBand
    jmp mainLoop

; Waits until the NMI handler has counted a frame the main loop has not
; handled yet.
waitFrame:
    lda handledFrame
@wait:
    cmp frame
    beq @wait
    lda frame
    sta handledFrame
    rts

; Waits for the sprite-zero hit at the top of the ground band, then scrolls
; the rest of the screen by `bandScroll`. Sprite zero sits behind the solid
; top row of the band, where the scroll does not show; the hit is flagged at
; the end of that row's first line, and the write lands while the next line
; is drawn. Should a frame pass without a hit, it gives up, and the main
; loop goes on with the frame that has begun.
splitGroundBand:
    lda frame
@poll:
    bit PPUSTATUS               ; V = sprite-zero hit; A is left alone
    bvs @hit
    cmp frame
    beq @poll
    rts
@hit:
    lda bandScroll              ; the status read above reset the write toggle
    sta PPUSCROLL
    lda #0                      ; the vertical scroll must stay 0
    sta PPUSCROLL
    rts

; Arrows move the player, A and B (on the press only) change its palette
; and shape.
handleButtons:
    lda lastButtons
    eor #$FF
    and buttons
    sta pressed
    lda buttons
    sta lastButtons

    lda buttons
    and #BUTTON_LEFT
    beq @notLeft
    lda playerX
    cmp #PLAYER_SPEED
    bcc @notLeft
    sbc #PLAYER_SPEED           ; carry is set
    sta playerX
@notLeft:
    lda buttons
    and #BUTTON_RIGHT
    beq @notRight
    lda playerX
    cmp #PLAYER_MAX_X
    bcs @notRight
    adc #PLAYER_SPEED           ; carry is clear
    sta playerX
@notRight:
    lda buttons
    and #BUTTON_UP
    beq @notUp
    lda playerY
    cmp #PLAYER_SPEED
    bcc @notUp
    sbc #PLAYER_SPEED
    sta playerY
@notUp:
    lda buttons
    and #BUTTON_DOWN
    beq @notDown
    lda playerY
    cmp #PLAYER_MAX_Y
    bcs @notDown
    adc #PLAYER_SPEED
    sta playerY
@notDown:

    lda pressed
    and #BUTTON_A
    beq @notA
    lda playerPalette
    clc
    adc #1
    and #%00000011
    sta playerPalette
    ldx #CHIRP_UP
    jsr chirp
@notA:
    lda pressed
    and #BUTTON_B
    beq @notB
    ldx playerShape
    inx
    cpx #SHAPE_COUNT
    bcc @shapeOk
    ldx #0
@shapeOk:
    stx playerShape
    ldx #CHIRP_DOWN
    jsr chirp
@notB:
    rts

; A chirp on pulse 1: the four register values at chirps + X. The envelope
; fades it out in an eighth of a second, the length counter ends it after a
; sixth, and the sweep bends it meanwhile.
chirp:
    lda chirps, x
    sta PULSE1_CONTROL
    lda chirps + 1, x
    sta PULSE1_SWEEP
    lda chirps + 2, x
    sta PULSE1_TIMER_LOW
    lda chirps + 3, x           ; the last write starts the note
    sta PULSE1_TIMER_HIGH
    rts

; Comets fly left, each at its own speed, wrapping around the screen.
moveComets:
    ldx #COMET_COUNT - 1
@next:
    lda cometX, x
    sec
    sbc cometSpeed, x
    sta cometX, x
    dex
    bpl @next
    rts

; Rebuilds the comets and the player in the sprite shadow.
drawSprites:
    ldx #OAM_COMETS
    ldy #0
@comet:
    lda cometY, y
    sta oam + 0, x              ; head
    sta oam + 4, x              ; tail, 8 pixels to its right
    lda #TILE_COMET
    sta oam + 1, x
    lda #TILE_COMET + 1
    sta oam + 5, x
    lda cometAttr, y
    sta oam + 2, x
    sta oam + 6, x
    lda cometX, y
    sta oam + 3, x
    clc
    adc #8
    sta oam + 7, x
    bcc @tailShown
    lda #$FF                    ; the tail would wrap to the left edge: hide it
    sta oam + 4, x
@tailShown:
    txa
    clc
    adc #8
    tax
    iny
    cpy #COMET_COUNT
    bne @comet

    ; The player: four sprites in a 2x2 square.
    lda playerShape
    asl a
    asl a
    adc #TILE_SHAPES            ; carry is clear after the shifts of 0-2
    sta pointer                 ; first tile of the shape
    ldx #OAM_PLAYER
    ldy #0
@part:
    lda playerY
    clc
    adc partDy, y
    sta oam + 0, x
    tya
    clc
    adc pointer
    sta oam + 1, x
    lda playerPalette
    sta oam + 2, x
    lda playerX
    clc
    adc partDx, y
    sta oam + 3, x
    inx
    inx
    inx
    inx
    iny
    cpy #4
    bne @part
    rts

; Writes the 32 palette entries. The first entry of each sprite palette
; ($3F10, $3F14, ...) is the same memory as the backdrop entries $3F00,
; $3F04, ...: the table gives all of them the backdrop colour.
loadPalette:
    bit PPUSTATUS
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@copy:
    lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne @copy
    rts

; Fills both nametables: the screen at $2000 (also seen at $2400), and the
; table at $2800 (also seen at $2C00), which never shows, cleared to blank.
loadNametables:
    bit PPUSTATUS
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #<screen
    sta pointer
    lda #>screen
    sta pointer + 1
    ldx #4                      ; 4 pages: 960 tiles and 64 attribute bytes
    ldy #0
@copy:
    lda (pointer), y
    sta PPUDATA
    iny
    bne @copy
    inc pointer + 1
    dex
    bne @copy

    lda #$28
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #4                      ; Y is 0 from the copy above
    ; A is still 0: tile 0 is blank, attribute 0 picks palette 0.
@clear:
    sta PPUDATA
    iny
    bne @clear
    dex
    bne @clear
    rts

; Hides every sprite, places sprite zero for the split and puts the player
; and the comets at their starting points.
initSprites:
    lda #$FF                    ; y = 255: below the screen
    ldx #0
@hide:
    sta oam, x
    inx
    bne @hide

    lda #SPLIT_Y
    sta oam + OAM_SPLIT + 0
    lda #TILE_SPLIT
    sta oam + OAM_SPLIT + 1
    lda #ATTR_BEHIND            ; hidden behind the opaque top of the band
    sta oam + OAM_SPLIT + 2
    lda #8
    sta oam + OAM_SPLIT + 3

    lda #PLAYER_START_X
    sta playerX
    lda #PLAYER_START_Y
    sta playerY
    ldx #COMET_COUNT - 1
@comet:
    lda cometStartX, x
    sta cometX, x
    dex
    bpl @comet
    jmp drawSprites

; Reads the pad: a 1 then a 0 written to $4016 latch the buttons, and eight
; reads shift them out in bit 0, A first.
readPad:
    lda #1
    sta JOY1
    lsr a                       ; A = 0
    sta JOY1
    ldx #8
@bit:
    lda JOY1
    lsr a                       ; bit 0 into carry
    rol buttons
    dex
    bne @bit
    rts

nmi:
    pha
    txa
    pha
    tya
    pha

    ; Sprites: the whole shadow page into OAM at once.
    lda #0
    sta OAMADDR
    lda #>oam
    sta OAMDMA

    ; The top of the screen is not scrolled; the split moves the band later.
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #CTRL_VALUE
    sta PPUCTRL

    jsr readPad
    inc frame

    pla
    tay
    pla
    tax
    pla
irq:
    rti

.segment "RODATA"

; Pulse 1 settings: $4000 duty and envelope (decay period 1), $4001 sweep
; (every second half frame, shift 3), $4002-$4003 timer period 201 (554 Hz)
; and length index 2 (20 half frames).
CHIRP_UP   = 0
CHIRP_DOWN = 4
chirps:
    .byte %10000001, %10011011, 201, %00010000  ; duty 2, sweep up (negated)
    .byte %01000001, %10010011, 201, %00010000  ; duty 1, sweep down

palette:
    ; Background palettes: backdrop, then colours 1, 2 and 3.
    .byte BACKDROP, $30, $0F, $21   ; 0: sky, text, mountains: white, black, light blue
    .byte BACKDROP, $28, $17, $38   ; 1: title, upper half: gold, amber shade, pale light
    .byte BACKDROP, $26, $16, $36   ; 2: title, lower half: salmon, red shade, pale light
    .byte BACKDROP, $2A, $08, $27   ; 3: ground: grass green, dark earth, light orange
    ; Sprite palettes: colour 1 body, 2 outline, 3 highlight.
    .byte BACKDROP, $16, $0F, $36   ; 0: red
    .byte BACKDROP, $2A, $0F, $3A   ; 1: green
    .byte BACKDROP, $21, $0F, $31   ; 2: blue
    .byte BACKDROP, $28, $0F, $38   ; 3: gold

; The player's four sprites: offsets from its top-left corner.
partDx: .byte 0, 8, 0, 8
partDy: .byte 0, 0, 8, 8

; Comets: heights, speeds (pixels per frame, leftwards), attributes (one
; palette each; the second and third fly behind the background, through
; the title and the subtitle) and starting columns.
cometY:      .byte 20, 44, 74, 140
cometSpeed:  .byte 1, 2, 1, 3
cometAttr:   .byte 0, ATTR_BEHIND | 1, ATTR_BEHIND | 2, 3
cometStartX: .byte 40, 200, 120, 248

; ---------------------------------------------------------------------------
; The screen: 30 rows of 32 tiles, then the 64 attribute bytes.
;
; Background tile numbers are chosen so that the rows read as text: a
; capital, a digit or a punctuation mark is that character of the font
; (tiles $20-$5F), a space is blank, and a lower-case letter is a scenery
; tile ($60-$7F, see the pattern table):
;   s t u   stars           p       snowy peak
;   a c     mountain slopes m v     mountain body, valley between two peaks
;   g f     grass, grass with a flower (the top of the ground band)
;   n j     grass edge      d e o q earth, earth, stone, pebbles

.macro SCREEN_ROW text
    .assert .strlen(text) = 32, error, "a screen row holds 32 tiles"
    .byte text
.endmacro

; The title is drawn in big pixels of 4x4 screen pixels, so each tile holds
; 2x2 of them: tile number = top left + 2 x top right + 4 x bottom left
; + 8 x bottom right (tiles $00-$0F). TITLE_ROW turns two rows of big pixels
; ('#' set) into one row of tiles.
TITLE_COLUMN = 6
TITLE_TILES  = 21

.macro TITLE_ROW upper, lower
    .assert .strlen(upper) = 2 * TITLE_TILES, error, "title rows are 42 big pixels"
    .assert .strlen(lower) = 2 * TITLE_TILES, error, "title rows are 42 big pixels"
    .res TITLE_COLUMN, ' '
    .repeat TITLE_TILES, col
        .byte (.strat(upper, 2 * col) = '#') | ((.strat(upper, 2 * col + 1) = '#') << 1) | ((.strat(lower, 2 * col) = '#') << 2) | ((.strat(lower, 2 * col + 1) = '#') << 3)
    .endrepeat
    .res 32 - TITLE_COLUMN - TITLE_TILES, ' '
.endmacro

screen:
    SCREEN_ROW "                                "   ;  0
    SCREEN_ROW "   t      s         t      u    "   ;  1
    SCREEN_ROW "       u      t           s     "   ;  2
    SCREEN_ROW " s               s        t    t"   ;  3
    TITLE_ROW  "#.....#...#.#...#..###..#...#..###..#...#.", \
               "#.....#...#.##.##.#...#.#...#.#...#.#...#."   ;  4
    TITLE_ROW  "#.....#...#.#.#.#.#...#.#...#.#...#..#.#..", \
               "#.....#...#.#.#.#.#####.#...#.#...#...#..."   ;  5
    TITLE_ROW  "#.....#...#.#...#.#...#.#...#.#...#..#.#..", \
               "#.....#...#.#...#.#...#..#.#..#...#.#...#."   ;  6
    TITLE_ROW  "#####..###..#...#.#...#...#....###..#...#.", \
               ".........................................."   ;  7
    SCREEN_ROW "  t                          s  "   ;  8
    SCREEN_ROW "       NES EMULATOR DEMO        "   ;  9
    SCREEN_ROW "                                "   ; 10
    SCREEN_ROW "    s        t          u       "   ; 11
    SCREEN_ROW " u                 s          t "   ; 12
    SCREEN_ROW "          t                     "   ; 13
    SCREEN_ROW "  t                       s     "   ; 14
    SCREEN_ROW "      s                  t      "   ; 15
    SCREEN_ROW "   u                          s "   ; 16
    SCREEN_ROW "             s           t      "   ; 17
    SCREEN_ROW " t      t                    u  "   ; 18
    SCREEN_ROW "                  s             "   ; 19
    SCREEN_ROW " ARROWS MOVE  A COLOUR  B SHAPE "   ; 20
    SCREEN_ROW "                                "   ; 21
    SCREEN_ROW "     p           p p       p    "   ; 22
    SCREEN_ROW "ac  amc  ac     amvmc ac  amc   "   ; 23
    SCREEN_ROW "ggggggfggggggggggggfgggggggggfgg"   ; 24: fixed top line, sprite zero
    SCREEN_ROW "nnnjnnnnnnjnnnnnnnjnnnnnjnnnnnnn"   ; 25
    SCREEN_ROW "ddeddddoddddqdddeddddddoddddedqd"   ; 26
    SCREEN_ROW "dqdddeddddeddddoddddqddeddddddde"   ; 27
    SCREEN_ROW "deddoddddqddddedddeddddqdddoddqd"   ; 28
    SCREEN_ROW "dddqdddedddddoddddddoddeddqdddde"   ; 29

; Attributes: one byte per 32x32 pixels, 8 per row; bits 0-1 choose the
; palette of the top-left 16x16 pixels, 2-3 top right, 4-5 bottom left,
; 6-7 bottom right.
    .res 8, $00                 ; rows 0-3: sky
    .res 8, $A5                 ; rows 4-7: title, palette 1 above, 2 below
    .res 8, $00                 ; rows 8-11
    .res 8, $00                 ; rows 12-15
    .res 8, $00                 ; rows 16-19
    .res 8, $00                 ; rows 20-23: text and mountains
    .res 8, $FF                 ; rows 24-27: ground
    .res 8, $FF                 ; rows 28-29
screenEnd:
.assert screenEnd - screen = 1024, error, "the screen is one nametable of 1024 bytes"

; ---------------------------------------------------------------------------
; Pattern tables: 256 background tiles at $0000, 256 sprite tiles at $1000.
; A tile is 16 bytes: 8 rows of bit plane 0, then 8 rows of bit plane 1; a
; pixel's colour number is plane 1 bit x 2 + plane 0 bit, 0 transparent.
;
; Tiles are drawn below as rows of characters: '.' is transparent and
; '1', '2', '3' are colours of the tile's palette.

; One byte of one bit plane from 8 characters of `row`, starting at `first`.
.macro ART_PLANE_ROW plane, row, first
    art_bits .set 0
    .repeat 8, col
        art_pixel .set (.strat(row, first + col) = '1') + (.strat(row, first + col) = '2') * 2 + (.strat(row, first + col) = '3') * 3
        .assert art_pixel <> 0 || .strat(row, first + col) = '.', error, "tile art uses . 1 2 3"
        art_bits .set art_bits | (((art_pixel >> plane) & 1) << (7 - col))
    .endrepeat
    .byte art_bits
.endmacro

; One tile from 8 rows, columns `first` to `first` + 7 of each.
.macro TILE_PART r0, r1, r2, r3, r4, r5, r6, r7, first
    .repeat 2, plane
        ART_PLANE_ROW plane, r0, first
        ART_PLANE_ROW plane, r1, first
        ART_PLANE_ROW plane, r2, first
        ART_PLANE_ROW plane, r3, first
        ART_PLANE_ROW plane, r4, first
        ART_PLANE_ROW plane, r5, first
        ART_PLANE_ROW plane, r6, first
        ART_PLANE_ROW plane, r7, first
    .endrepeat
.endmacro

.macro TILE r0, r1, r2, r3, r4, r5, r6, r7
    .assert .strlen(r0) = 8 && .strlen(r1) = 8 && .strlen(r2) = 8 && .strlen(r3) = 8, error, "tile rows are 8 pixels"
    .assert .strlen(r4) = 8 && .strlen(r5) = 8 && .strlen(r6) = 8 && .strlen(r7) = 8, error, "tile rows are 8 pixels"
    TILE_PART r0, r1, r2, r3, r4, r5, r6, r7, 0
.endmacro

; Two tiles side by side from 8 rows of 16 pixels.
.macro WIDE_TILES r0, r1, r2, r3, r4, r5, r6, r7
    .assert .strlen(r0) = 16 && .strlen(r1) = 16 && .strlen(r2) = 16 && .strlen(r3) = 16, error, "rows are 16 pixels"
    .assert .strlen(r4) = 16 && .strlen(r5) = 16 && .strlen(r6) = 16 && .strlen(r7) = 16, error, "rows are 16 pixels"
    TILE_PART r0, r1, r2, r3, r4, r5, r6, r7, 0
    TILE_PART r0, r1, r2, r3, r4, r5, r6, r7, 8
.endmacro

; Four tiles from 16 rows of 16 pixels: top left, top right, bottom left,
; bottom right, the order the player's sprites use.
.macro BIG_TILES r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15
    WIDE_TILES r0, r1, r2, r3, r4, r5, r6, r7
    WIDE_TILES r8, r9, r10, r11, r12, r13, r14, r15
.endmacro

; Skips to background or sprite tile `number` of the current table.
.macro PLACE_TILE table, number
    .res (number) * 16 - (* - table), 0
.endmacro

; A font glyph: 7 rows of 5 pixels, '#' ink. It sits in columns 1-5 and
; rows 0-6 of the tile in colour 1, with a shadow in colour 2 one pixel
; down and to the right wherever the ink leaves room.
.macro GLYPH_ROW_BITS name, row
    .assert .strlen(row) = 5, error, "glyph rows are 5 pixels"
    name .set 0
    .repeat 5, col
        name .set name | ((.strat(row, col) = '#') << (6 - col))
    .endrepeat
.endmacro

.macro GLYPH r0, r1, r2, r3, r4, r5, r6
    GLYPH_ROW_BITS glyph0, r0
    GLYPH_ROW_BITS glyph1, r1
    GLYPH_ROW_BITS glyph2, r2
    GLYPH_ROW_BITS glyph3, r3
    GLYPH_ROW_BITS glyph4, r4
    GLYPH_ROW_BITS glyph5, r5
    GLYPH_ROW_BITS glyph6, r6
    .byte glyph0, glyph1, glyph2, glyph3, glyph4, glyph5, glyph6, 0
    .byte 0, (glyph0 >> 1) & ~glyph1 & $FF, (glyph1 >> 1) & ~glyph2 & $FF, (glyph2 >> 1) & ~glyph3 & $FF
    .byte (glyph3 >> 1) & ~glyph4 & $FF, (glyph4 >> 1) & ~glyph5 & $FF, (glyph5 >> 1) & ~glyph6 & $FF
    .byte glyph6 >> 1
.endmacro

.macro NO_GLYPH
    .res 16, 0
.endmacro

.segment "CHARS"
bgTiles:

; Tiles $00-$0F: the title's big pixels, a bevelled 4x4 brick in each
; quarter whose bit is set in the tile number (1 top left, 2 top right,
; 4 bottom left, 8 bottom right). Colour 3 lights the top and left edges,
; colour 2 shades the bottom and right ones.
.define BRICK "3331311231121222"     ; 4 rows of 4 pixels
.repeat 16, quarters
    .repeat 2, plane
        .repeat 8, row
            brick_bits .set 0
            .repeat 8, col
                brick_pixel .set .strat(BRICK, (row .mod 4) * 4 + (col .mod 4)) - '0'
                brick_bits .set brick_bits | ((((quarters >> ((row / 4) * 2 + col / 4)) & 1) * ((brick_pixel >> plane) & 1)) << (7 - col))
            .endrepeat
            .byte brick_bits
        .endrepeat
    .endrepeat
.endrepeat

; Tiles $20-$5F: the font, at the character codes of the text it draws.
PLACE_TILE bgTiles, ' '
    NO_GLYPH                                                                ; space
    GLYPH "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."     ; !
    NO_GLYPH                                                                ; "
    NO_GLYPH                                                                ; #
    NO_GLYPH                                                                ; $
    NO_GLYPH                                                                ; %
    NO_GLYPH                                                                ; &
    GLYPH "..#..", "..#..", ".#...", ".....", ".....", ".....", "....."     ; '
    GLYPH "...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."     ; (
    GLYPH ".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."     ; )
    GLYPH ".....", "#.#.#", ".###.", "#####", ".###.", "#.#.#", "....."     ; *
    GLYPH ".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."     ; +
    GLYPH ".....", ".....", ".....", ".....", ".....", "..#..", ".#..."     ; ,
    GLYPH ".....", ".....", ".....", "#####", ".....", ".....", "....."     ; -
    GLYPH ".....", ".....", ".....", ".....", ".....", ".....", "..#.."     ; .
    GLYPH "....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."     ; /
    GLYPH ".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."     ; 0
    GLYPH "..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."     ; 1
    GLYPH ".###.", "#...#", "....#", "..##.", ".#...", "#....", "#####"     ; 2
    GLYPH "#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."     ; 3
    GLYPH "...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."     ; 4
    GLYPH "#####", "#....", "####.", "....#", "....#", "#...#", ".###."     ; 5
    GLYPH "..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."     ; 6
    GLYPH "#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."     ; 7
    GLYPH ".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."     ; 8
    GLYPH ".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."     ; 9
    GLYPH ".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."     ; :
    NO_GLYPH                                                                ; ;
    NO_GLYPH                                                                ; <
    NO_GLYPH                                                                ; =
    NO_GLYPH                                                                ; >
    GLYPH ".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."     ; ?
    NO_GLYPH                                                                ; @
    GLYPH ".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"     ; A
    GLYPH "####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."     ; B
    GLYPH ".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."     ; C
    GLYPH "###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."     ; D
    GLYPH "#####", "#....", "#....", "####.", "#....", "#....", "#####"     ; E
    GLYPH "#####", "#....", "#....", "####.", "#....", "#....", "#...."     ; F
    GLYPH ".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"     ; G
    GLYPH "#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"     ; H
    GLYPH ".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."     ; I
    GLYPH "..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."     ; J
    GLYPH "#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"     ; K
    GLYPH "#....", "#....", "#....", "#....", "#....", "#....", "#####"     ; L
    GLYPH "#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"     ; M
    GLYPH "#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"     ; N
    GLYPH ".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."     ; O
    GLYPH "####.", "#...#", "#...#", "####.", "#....", "#....", "#...."     ; P
    GLYPH ".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"     ; Q
    GLYPH "####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"     ; R
    GLYPH ".####", "#....", "#....", ".###.", "....#", "....#", "####."     ; S
    GLYPH "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."     ; T
    GLYPH "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."     ; U
    GLYPH "#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."     ; V
    GLYPH "#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."     ; W
    GLYPH "#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"     ; X
    GLYPH "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."     ; Y
    GLYPH "#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"     ; Z

; Tiles $60-$7F: scenery, named by the lower-case letters of the screen map.
; Sky, text and mountains use background palette 0 (1 white, 2 black,
; 3 light blue); the ground uses palette 3 (1 grass, 2 earth, 3 orange).
PLACE_TILE bgTiles, 'a'
    TILE ".......2", \
         ".......2", \
         "......22", \
         "......22", \
         ".....222", \
         ".....222", \
         "....2222", \
         "....2222"                 ; a: mountain, left slope
PLACE_TILE bgTiles, 'c'
    TILE "2.......", \
         "2.......", \
         "22......", \
         "22......", \
         "222.....", \
         "222.....", \
         "2222....", \
         "2222...."                 ; c: mountain, right slope
    TILE "22222222", \
         "22222222", \
         "22232222", \
         "22222222", \
         "22222222", \
         "22222223", \
         "22222222", \
         "23222222"                 ; d: earth
    TILE "22222222", \
         "22222322", \
         "22222222", \
         "32222222", \
         "22222222", \
         "22223222", \
         "22222222", \
         "22222222"                 ; e: earth
    TILE "11111111", \
         "11111111", \
         "11131111", \
         "11323111", \
         "11131111", \
         "12111111", \
         "11112111", \
         "11111111"                 ; f: grass with a flower
    TILE "11111111", \
         "11111111", \
         "11111111", \
         "11111211", \
         "11111111", \
         "12111111", \
         "11112111", \
         "11111111"                 ; g: grass
PLACE_TILE bgTiles, 'j'
    TILE "11111111", \
         "21112111", \
         "22122211", \
         "22222222", \
         "22222222", \
         "23222222", \
         "22222222", \
         "22223222"                 ; j: grass edge
PLACE_TILE bgTiles, 'm'
    TILE "22222222", \
         "22222222", \
         "22222222", \
         "22222222", \
         "22222222", \
         "22222222", \
         "22222222", \
         "22222222"                 ; m: mountain body
    TILE "11111111", \
         "11211121", \
         "12221222", \
         "22222222", \
         "22232222", \
         "22222222", \
         "22222232", \
         "22222222"                 ; n: grass edge
    TILE "22222222", \
         "22233322", \
         "22333332", \
         "23333332", \
         "23333332", \
         "22333322", \
         "22222222", \
         "22222222"                 ; o: stone
    TILE "...11...", \
         "...31...", \
         "..3113..", \
         "..2322..", \
         ".222222.", \
         ".222222.", \
         "22222222", \
         "22222222"                 ; p: snowy peak
    TILE "22222222", \
         "23322222", \
         "23322222", \
         "22222332", \
         "22222332", \
         "22222222", \
         "22332222", \
         "22222222"                 ; q: pebbles
PLACE_TILE bgTiles, 's'
    TILE "........", \
         "........", \
         "....3...", \
         "...313..", \
         "....3...", \
         "........", \
         "........", \
         "........"                 ; s: star
    TILE "........", \
         "........", \
         "........", \
         "........", \
         "...1....", \
         "........", \
         "........", \
         "........"                 ; t: faint star
    TILE "....3...", \
         "....3...", \
         "...313..", \
         "33311133", \
         "...313..", \
         "....3...", \
         "....3...", \
         "........"                 ; u: bright star
    TILE "2......2", \
         "2......2", \
         "22....22", \
         "22....22", \
         "222..222", \
         "222..222", \
         "22222222", \
         "22222222"                 ; v: valley between two peaks

; Sprite tiles at $1000. Colour 1 is the body, 2 the black outline and
; 3 the highlight of whichever sprite palette the sprite takes.
PLACE_TILE bgTiles, $100
spriteTiles:
    TILE "11111111", \
         "........", \
         "........", \
         "........", \
         "........", \
         "........", \
         "........", \
         "........"                 ; $00: sprite zero, one opaque row
    WIDE_TILES \
        "................", \
        "..3311..........", \
        ".333311111......", \
        "3333311111111111", \
        "33333111111111..", \
        ".333311111......", \
        "..3311..........", \
        "................"          ; $01-$02: comet head and tail

PLACE_TILE spriteTiles, TILE_SHAPES
    BIG_TILES \
        ".......22.......", \
        "......2312......", \
        ".....231112.....", \
        ".....211112.....", \
        ".....212212.....", \
        ".....223322.....", \
        ".....212212.....", \
        ".....211112.....", \
        ".....211112.....", \
        "....22111122....", \
        "...2112112112...", \
        "..211211112112..", \
        "..211222222112..", \
        "..2222.33.2222..", \
        "......3333......", \
        ".......33......."          ; $04-$07: rocket
    BIG_TILES \
        "................", \
        "...2........2...", \
        "....2......2....", \
        "...2222222222...", \
        "..211111111112..", \
        ".21133111133112.", \
        ".21132111123112.", \
        "2111111111111112", \
        "2111111111111112", \
        "2112111111112112", \
        "212.21111112.212", \
        "212.22222222.212", \
        "22..2......2..22", \
        "....22....22....", \
        "................", \
        "................"          ; $08-$0B: critter
    BIG_TILES \
        ".....222222.....", \
        "...2211111122...", \
        "..213311111112..", \
        ".21331111111112.", \
        ".21311211211112.", \
        "2131112112111112", \
        "2111112112111112", \
        "2111111111111112", \
        "2111111111111112", \
        "2112111111112112", \
        "2111211111121112", \
        ".21112222221112.", \
        ".21111111111112.", \
        "..211111111112..", \
        "...2211111122...", \
        ".....222222....."          ; $0C-$0F: smiley
.assert * - spriteTiles = (TILE_SHAPES + 4 * SHAPE_COUNT) * 16, error, "the shapes must follow each other"

.segment "VECTORS"
    .word nmi, reset, irq
