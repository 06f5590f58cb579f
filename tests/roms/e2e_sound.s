; Test program for the end-to-end sound test: a steady tone on pulse 1 (as
; apu_pulse.s: duty 2, constant volume 15, timer period 111, 998.8 Hz), and
; a count of the frames shown on screen, so that a screenshot tells which
; frame is on display.
;
; Picture, in console pixels: black, and on row 10 of tiles (y 80-87) the
; frame count's 16 bits, the highest first, one 8x8 tile each from tile
; column 8 (x 64) to 23 (x 191): white for a 1, black for a 0. The count
; goes up by one at every vertical blank; the row shows it from the frame
; after.
.include "nes.inc"
INES_HEADER 0

PERIOD     = 111
COUNT_LO   = $00
COUNT_HI   = $01
BITS       = $02        ; the count being shifted out, two bytes
BLACK      = $0F
WHITE      = $30
SOLID_TILE = 1
ROW_ADDR   = $2000 + 10 * 32 + 8

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    sta COUNT_LO
    sta COUNT_HI

    ; The tone first: it plays from the start, whatever the picture does.
    lda #%00000001      ; pulse 1 on
    sta APU_STATUS
    lda #%10111111      ; duty 2, halt, constant volume 15
    sta PULSE1_CONTROL
    lda #0
    sta PULSE1_SWEEP
    lda #<PERIOD
    sta PULSE1_TIMER_LOW
    lda #>PERIOD | %00001000
    sta PULSE1_TIMER_HIGH

    ; Let the PPU warm up: two vertical blanks.
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-

    ; Backdrop black, colour 3 of background palette 0 white.
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #BLACK
    sta PPUDATA
    sta PPUDATA
    sta PPUDATA
    lda #WHITE
    sta PPUDATA

    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80            ; NMI at every vertical blank
    sta PPUCTRL
    lda #%00001010      ; background on, also in the leftmost column
    sta PPUMASK
forever:
    jmp forever

nmi:
    pha
    txa
    pha

    inc COUNT_LO
    bne :+
    inc COUNT_HI
:   lda COUNT_LO
    sta BITS
    lda COUNT_HI
    sta BITS + 1

    bit PPUSTATUS
    lda #>ROW_ADDR
    sta PPUADDR
    lda #<ROW_ADDR
    sta PPUADDR
    ldx #16
bit_tile:
    asl BITS
    rol BITS + 1        ; the highest bit goes into carry
    lda #0
    adc #0              ; tile 1 for a 1, tile 0 for a 0
    sta PPUDATA
    dex
    bne bit_tile

    lda #0
    sta PPUSCROLL
    sta PPUSCROLL

    pla
    tax
    pla
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 16, $00        ; tile 0: transparent
    .res 16, $FF        ; tile 1: solid, colour 3
