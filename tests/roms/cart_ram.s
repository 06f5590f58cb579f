; Cartridge RAM. The header's battery bit gives the board 8 KiB of RAM at
; $6000-$7FFF, where a program keeps its state. Each start counts itself in
; $6000, then fills $6001-$7FFF with a pattern that is never 0 (the address's
; low byte EOR its high byte, bit 0 set) and reads all of it back:
;   $0600  the start count read back from $6000 (1 at the first start)
;   $0601  bytes of $6001-$7FFF that did not read back, low byte
;   $0602  the same, high byte
;   $06FF  1 when the program reached its end
.include "nes.inc"
INES_HEADER INES_BATTERY

RESULT = $0600
DONE   = $06FF
CART_RAM      = $60         ; high bytes of $6000 and of the first page past $7FFF
CART_RAM_END  = $80

.segment "ZEROPAGE"
ptr: .res 2

.segment "CODE"
reset:                      ; interrupts stay off and the stack as the reset left it
    lda #0
    sta DONE
    sta RESULT+1
    sta RESULT+2
    inc CART_RAM * $100     ; the start count, kept across resets
    lda CART_RAM * $100
    sta RESULT+0

    lda #0
    sta ptr
    lda #CART_RAM
    sta ptr+1
fill_page:
    jsr first_index
fill_byte:
    tya
    eor ptr+1
    ora #$01
    sta (ptr),y
    iny
    bne fill_byte
    inc ptr+1
    lda ptr+1
    cmp #CART_RAM_END
    bne fill_page

    lda #CART_RAM
    sta ptr+1
check_page:
    jsr first_index
check_byte:
    tya
    eor ptr+1
    ora #$01
    cmp (ptr),y
    beq checked
    inc RESULT+1
    bne checked
    inc RESULT+2
checked:
    iny
    bne check_byte
    inc ptr+1
    lda ptr+1
    cmp #CART_RAM_END
    bne check_page

    lda #1
    sta DONE
forever:
    jmp forever

; Y = the first low byte of the page to fill: 1 on the first page, whose
; byte 0 holds the start count, else 0.
first_index:
    ldy #0
    lda ptr+1
    cmp #CART_RAM
    bne :+
    iny
:   rts

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
