; Every part busy at once, for the behaviour fingerprints
; (behaviour_hash_test.cpp): a picture that scrolls every way and switches
; base table and pattern tables, sprites of every attribute on the move,
; pattern RAM, nametables and palette rewritten in every vertical blank, a
; scroll change at the sprite-zero hit, and the audio unit's registers
; written with changing values. The values come from one 8-bit
; pseudo-random sequence (a Galois shift register) that the main loop and
; the NMI handler both draw from; the machine is deterministic, so the
; program takes the same path on every run.
;
; The image has no pattern banks: the board carries pattern RAM, filled
; through $2007 at start. Tiles come in fours: random rows, sparse rows,
; transparent rows and solid rows.
.include "nes.inc"

.segment "HEADER"
    .byte "NES", $1A
    .byte 1             ; one 16 KiB PRG bank
    .byte 0             ; no CHR bank: 8 KiB of pattern RAM
    .byte INES_VERTICAL
    .byte 0
    .res 8, 0

OAM_PAGE     = $0200
STATUS_SEEN  = $0300    ; the last $4015 read, kept where the fingerprint sees it
CTRL_NMI     = %10000000
MASK_ALL     = %00011110
MASK_NO_SPRITES = %00001110
FEEDBACK     = $1D

.segment "ZEROPAGE"
seed:     .res 1
frame:    .res 1
temp:     .res 1
nmiTemp:  .res 1

.segment "CODE"
; A = the next byte of the sequence (never 0); X and Y are left alone.
random:
    lda seed
    asl
    bcc @done
    eor #FEEDBACK
@done:
    sta seed
    rts

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    lda #1
    sta seed
    bit PPUSTATUS
@vblank1:
    bit PPUSTATUS
    bpl @vblank1
@vblank2:
    bit PPUSTATUS
    bpl @vblank2

    ; Pattern RAM, $0000-$1FFF, 32 pages.
    lda #0
    sta PPUADDR
    sta PPUADDR
    ldy #32
@chrPage:
    ldx #0
@chrByte:
    txa
    and #$30            ; which of four tiles in a row of four
    beq @randomRow
    cmp #$10
    beq @sparseRow
    cmp #$20
    beq @clearRow
    lda #$FF
    bne @storeChr
@clearRow:
    lda #0
    beq @storeChr
@sparseRow:
    jsr random
    sta temp
    jsr random
    and temp
    jmp @storeChr
@randomRow:
    jsr random
@storeChr:
    sta PPUDATA
    inx
    bne @chrByte
    dey
    bne @chrPage

    ; Both physical nametables, attributes included: $2000-$27FF.
    lda #$20
    sta PPUADDR
    lda #0
    sta PPUADDR
    ldy #8
@ntPage:
    ldx #0
@ntByte:
    jsr random
    sta PPUDATA
    inx
    bne @ntByte
    dey
    bne @ntPage

    lda #$3F
    sta PPUADDR
    lda #0
    sta PPUADDR
    ldx #32
@palette:
    jsr random
    and #$3F
    sta PPUDATA
    dex
    bne @palette

    ldx #0
@oam:
    jsr random
    sta OAM_PAGE,x
    inx
    bne @oam

    lda #$1F            ; every channel on
    sta APU_STATUS
    lda #MASK_ALL
    sta PPUMASK
    lda #CTRL_NMI
    sta PPUCTRL

mainLoop:
    lda frame
@wait:
    cmp frame
    beq @wait
    jsr moveSprites
    jsr splitScroll
    jmp mainLoop

; Sprite i moves down by i % 4 + 1 lines and left by i % 8 pixels a frame;
; every 32 frames each sprite flips both ways, changes priority and palette.
moveSprites:
    ldx #0
@sprite:
    txa
    lsr
    lsr
    and #3
    sec
    adc OAM_PAGE,x
    sta OAM_PAGE,x
    txa
    lsr
    lsr
    and #7
    sta temp
    lda OAM_PAGE+3,x
    sec
    sbc temp
    sta OAM_PAGE+3,x
    lda frame
    and #$1F
    bne @next
    lda OAM_PAGE+2,x
    eor #$E1
    sta OAM_PAGE+2,x
@next:
    inx
    inx
    inx
    inx
    bne @sprite
    rts

; Waits for the sprite-zero hit and then scrolls the rest of the picture
; anew; gives up when the frame ends without one.
splitScroll:
    lda frame
@poll:
    bit PPUSTATUS
    bvs @hit
    cmp frame
    beq @poll
    rts
@hit:
    jsr random
    sta PPUSCROLL
    jsr random
    sta PPUSCROLL
    rts

nmi:
    pha
    txa
    pha
    tya
    pha
    lda #0
    sta OAMADDR
    lda #>OAM_PAGE
    sta OAMDMA

    ; Sixteen bytes of pattern RAM, eight nametable bytes and one palette
    ; entry, at random places.
    bit PPUSTATUS
    jsr random
    and #$1F
    sta PPUADDR
    jsr random
    sta PPUADDR
    ldx #16
@chr:
    jsr random
    sta PPUDATA
    dex
    bne @chr
    jsr random
    and #$07
    ora #$20
    sta PPUADDR
    jsr random
    sta PPUADDR
    ldx #8
@nametable:
    jsr random
    sta PPUDATA
    dex
    bne @nametable
    lda #$3F
    sta PPUADDR
    jsr random
    and #$1F
    sta PPUADDR
    jsr random
    and #$3F
    sta PPUDATA

    ; Scroll x moves by 3 a frame, y by 7 (passing through 240-255 too).
    lda frame
    asl
    clc
    adc frame
    sta PPUSCROLL
    lda frame
    asl
    asl
    asl
    sec
    sbc frame
    sta PPUSCROLL

    ; PPUCTRL from the frame count: base table from bits 3-4, background
    ; pattern table from bit 5, sprite pattern table from bit 6, sprite
    ; size from bit 7.
    lda frame
    lsr
    lsr
    lsr
    and #$03
    sta nmiTemp
    lda frame
    and #$20
    lsr
    ora nmiTemp
    sta nmiTemp
    lda frame
    and #$40
    lsr
    lsr
    lsr
    ora nmiTemp
    sta nmiTemp
    lda frame
    and #$80
    lsr
    lsr
    ora nmiTemp
    ora #CTRL_NMI
    sta PPUCTRL

    ; Sprites off one frame in sixteen: the sprite-zero test needs them.
    lda frame
    and #$0F
    beq @spritesOff
    lda #MASK_ALL
    bne @setMask
@spritesOff:
    lda #MASK_NO_SPRITES
@setMask:
    sta PPUMASK

    jsr sound
    inc frame
    pla
    tay
    pla
    tax
    pla
    rti

; Three audio register writes a frame, a $4015 write every eight frames, a
; frame counter write every 64, and a $4015 read every frame.
sound:
    jsr random
    and #$0F
    tax
    jsr random
    sta PULSE1_CONTROL,x
    jsr random
    and #$0F
    tax
    jsr random
    sta PULSE1_CONTROL,x
    jsr random
    and #$03
    tax
    jsr random
    sta DMC_CONTROL,x
    lda frame
    and #$07
    bne @noStatusWrite
    jsr random
    ora #$0F
    and #$1F
    sta APU_STATUS
@noStatusWrite:
    lda frame
    and #$3F
    bne @noFrameCounter
    jsr random
    and #$C0
    sta APU_FRAME_COUNTER
@noFrameCounter:
    lda APU_STATUS
    sta STATUS_SEEN
    rts

irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
