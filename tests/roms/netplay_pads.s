; Test program for the libretro core's netplay test: it counts the presses
; of each pad and shows the counts as the backdrop colour, and is otherwise
; still: between presses its RAM and its picture stay the same from frame
; to frame, so two consoles playing the same presses can be compared at any
; time once both have them.
;
; RAM: $00 presses on pad 1, $01 presses on pad 2 (a press is a button that
; was up the frame before), $02 and $03 the pads as last read.
; Picture: the backdrop everywhere, palette value (pad 1's count mod 4) * 16
; + (pad 2's count mod 16).
.include "nes.inc"
INES_HEADER 0

COUNT1 = $00
COUNT2 = $01
LAST1  = $02
LAST2  = $03
READ   = $04        ; the pad being read

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    sta COUNT1
    sta COUNT2
    sta LAST1
    sta LAST2

    ; Let the PPU warm up: two vertical blanks.
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-

    lda #$80            ; NMI at every vertical blank
    sta PPUCTRL
    lda #$0A            ; background on, left column too
    sta PPUMASK
forever:
    jmp forever

; Shifts the eight buttons of the pad at JOY1 + X into A, A first.
read_pad:
    lda #0
    sta READ
    ldy #8
:   lda JOY1,x
    lsr a
    rol READ
    dey
    bne :-
    lda READ
    rts

nmi:
    lda #1
    sta JOY1
    lda #0
    sta JOY1

    ldx #0
    jsr read_pad
    tay
    eor LAST1           ; buttons that changed ...
    sty LAST1
    and LAST1           ; ... and are down now
    beq :+
    inc COUNT1
:   ldx #1
    jsr read_pad
    tay
    eor LAST2
    sty LAST2
    and LAST2
    beq :+
    inc COUNT2
:
    lda COUNT1
    asl a
    asl a
    asl a
    asl a
    and #$30
    sta READ
    lda COUNT2
    and #$0F
    ora READ
    bit PPUSTATUS
    ldx #$3F
    stx PPUADDR
    ldx #$00
    stx PPUADDR
    sta PPUDATA         ; $3F00: backdrop
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 16, $00        ; tile 0: transparent
