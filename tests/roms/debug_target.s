; A program to debug. With the PPU's NMI left off, nothing interrupts it:
; after clearing eight bytes of page zero it runs a main loop that calls a
; subroutine, counts in a page-zero variable and stores the subroutine's
; sum in a RAM variable, for ever.
;
; Its labels (ld65's debug file lies beside the ROM): reset, the cheap local
; reset@clear, main_loop, store (the write of total), the procedure add_two
; with add_two::done inside it, and the variables counter ($00) and total
; ($0200).
.include "nes.inc"
INES_HEADER 0

.segment "ZEROPAGE"
counter: .res 1

.segment "BSS"
total: .res 1

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #0
    ldx #7
@clear:
    sta counter,x
    dex
    bpl @clear
main_loop:
    jsr add_two         ; A = total + 2
    inc counter
store:
    sta total
    jmp main_loop

; Adds 2 to total, into A.
.proc add_two
    clc
    lda total
    adc #2
    bcc done
    lda #0
done:
    rts
.endproc

nmi:
    rti

.segment "VECTORS"
    .word nmi, reset, nmi
