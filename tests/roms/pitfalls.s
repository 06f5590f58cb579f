; Test program for the pitfalls report: a clean start (the zeros to PPUCTRL
; and PPUMASK, RAM cleared up to $06FF, two vertical blanks waited for), then
; the pad read once, and the pitfall the buttons held choose shown, or none:
;   none    nothing more: a clean program
;   A       vram_write: writes $2007 while the background is drawn
;   B       left_address: writes $2006/$2007 in vertical blank, then leaves
;           the scroll unset as the picture starts
;   SELECT  dma: nine sprites on line 100 (sprites on)
;   START   dma_offset: sprite DMA with OAMADDR at 4
;   UP      spin: an NMI handler that never returns
;   DOWN    pad_read: DMC samples playing, the pad read once a frame
;   LEFT    enable_nmi: NMI enabled in vertical blank with the flag set
;   RIGHT   push: a push with S at $00
;   A+B     irq_wait: the frame interrupt on, the I flag clear
; RAM $0700-$07FF is never written.
.include "nes.inc"
INES_HEADER 0

SELECT  = $00           ; the buttons held, A in bit 0
MODE    = $01           ; the NMI handler spins forever when it is SPIN
SPIN    = 1
SPRITES = $0200         ; the sprite page

BUTTON_A      = %00000001
BUTTON_B      = %00000010
BUTTON_SELECT = %00000100
BUTTON_START  = %00001000
BUTTON_UP     = %00010000
BUTTON_DOWN   = %00100000
BUTTON_LEFT   = %01000000
BUTTON_RIGHT  = %10000000

; Jumps to target when A holds value.
.macro CASE value, target
    cmp #value
    bne :+
    jmp target
:
.endmacro

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    lda #$40
    sta APU_FRAME_COUNTER   ; no frame interrupt
:   bit PPUSTATUS
    bpl :-
    lda #0
    tax
:   sta $0000,x
    sta $0100,x
    sta $0200,x
    sta $0300,x
    sta $0400,x
    sta $0500,x
    sta $0600,x
    inx
    bne :-
:   bit PPUSTATUS
    bpl :-
    jsr read_pad

    lda SELECT
    CASE BUTTON_A, case_a
    CASE BUTTON_B, case_b
    CASE BUTTON_SELECT, case_select
    CASE BUTTON_START, case_start
    CASE BUTTON_UP, case_up
    CASE BUTTON_DOWN, case_down
    CASE BUTTON_LEFT, case_left
    CASE BUTTON_RIGHT, case_right
    CASE BUTTON_A | BUTTON_B, case_irq
forever:
    jmp forever

case_a:
    lda #%00001010      ; background on
    sta PPUMASK
    ldy #4              ; out of vertical blank, into the picture
    jsr delay
vram_write:
    sta PPUDATA
    jmp forever

case_b:
    lda #%00001010
    sta PPUMASK
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #$41
left_address:
    sta PPUDATA
    jmp forever

case_select:
    jsr hide_sprites
    lda #100
    ldx #0
:   sta SPRITES,x
    inx
    inx
    inx
    inx
    cpx #9 * 4
    bne :-
    lda #0
    sta OAMADDR
    lda #>SPRITES
dma:
    sta OAMDMA
    lda #%00010000      ; sprites on
    sta PPUMASK
    jmp forever

case_start:
    jsr hide_sprites
    lda #4
    sta OAMADDR
    lda #>SPRITES
dma_offset:
    sta OAMDMA
    jmp forever

case_up:
    lda #SPIN
    sta MODE
    lda #$80
    sta PPUCTRL
    jmp forever

case_down:
    lda #$0F
    sta DMC_CONTROL
    lda #0
    sta DMC_ADDRESS
    lda #$FF
    sta DMC_LENGTH
    lda #$10
    sta APU_STATUS
:   bit PPUSTATUS
    bpl :-
    jsr read_pad
    jmp :-

case_left:
    ldy #24             ; a frame and a little: into the next vertical blank, its flag unread
    jsr delay
    lda #$80
enable_nmi:
    sta PPUCTRL
    jmp forever

case_right:
    ldx #0
    txs
push:
    pha
    jmp forever

case_irq:
    lda #0
    sta APU_FRAME_COUNTER
    cli
irq_wait:
    jmp irq_wait

; Strobes the pad and shifts its eight buttons into SELECT, A ending in bit 0.
read_pad:
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #8
pad_read:
:   lda JOY1
    lsr a
    ror SELECT
    dex
    bne :-
    rts

; Puts every sprite below the picture.
hide_sprites:
    lda #$F0
    ldx #0
:   sta SPRITES,x
    inx
    bne :-
    rts

; About Y * 1290 cycles.
delay:
    ldx #0
:   dex
    bne :-
    dey
    bne delay
    rts

nmi:
    lda MODE
    cmp #SPIN
    bne :+
spin:
    jmp spin
:   rti

irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
