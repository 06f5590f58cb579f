; Test program for the headless runner: counts its frames, keeps what the
; pad did in RAM, and prints its verdict as text in nametable 0, the way the
; public test ROMs do (tile numbers are ASCII codes; no picture is shown).
;   $00    frames since reset: the NMI of frame k (the first being 0) makes it k + 1
;   $01    the buttons held in the last frame (bit 0 A, 1 B, 2 select,
;          3 start, 4 up, 5 down, 6 left, 7 right)
;   $02    every button held in any frame
;   $03    frames in which a button was held
;   $04    the first frame in which a button was held, $FF until one is
;   $6000  $80 while running, $00 once "Passed" shows (the header's battery
;          bit gives the board RAM there)
; "Passed" shows in frame 20, in row 4; "Start" in row 6 from the first
; frame in which START is held.
.include "nes.inc"
INES_HEADER INES_BATTERY

FRAME       = $00
PAD         = $01
SEEN        = $02
HELD_FRAMES = $03
FIRST_HELD  = $04
STATUS      = $6000

PASSED_FRAME = 20
BUTTON_START = %00001000
RUNNING      = $80

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUMASK         ; nothing is drawn: the PPU's memory may be written at any time
    sta FRAME
    sta PAD
    sta SEEN
    sta HELD_FRAMES
    lda #$FF
    sta FIRST_HELD
    lda #RUNNING
    sta STATUS
    lda #$80            ; NMI from the first vertical blank on
    sta PPUCTRL
forever:
    jmp forever

nmi:
    ; Strobe the pad, then shift its eight buttons in: A ends in bit 0.
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #8
:   lda JOY1
    lsr a
    ror PAD
    dex
    bne :-

    lda PAD
    beq counted
    ora SEEN
    sta SEEN
    inc HELD_FRAMES
    lda FIRST_HELD
    cmp #$FF
    bne counted
    lda FRAME
    sta FIRST_HELD
counted:

    lda PAD
    and #BUTTON_START
    beq start_shown
    ldx #start_text - texts
    jsr print
start_shown:

    lda FRAME
    cmp #PASSED_FRAME
    bne verdict_shown
    ldx #passed_text - texts
    jsr print
    lda #0
    sta STATUS
verdict_shown:

    inc FRAME
irq:
    rti

; Prints the text at texts + X: its nametable address, high byte first,
; then its characters up to a 0.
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
start_text:  .byte $20, $C2, "Start", 0     ; row 6, column 2

.segment "VECTORS"
    .word nmi, reset, irq
