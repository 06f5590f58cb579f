; Test program for read watchpoints: one instruction for each way the CPU
; reads memory, each under a label, run once from reset; then it waits for
; ever (the NMI is off). Which address each one reads:
;   read_zpx   $22 (zero page, X = 2)      read_abx   $0402 (absolute, X)
;   read_aby   $0405 (absolute, Y = 5)     read_inx   $10-$11, the pointer, then $0300
;   read_iny   $10-$11, then $0305         read_rmw   $30 (INC reads, then writes)
;   read_cmp   $40, which `store` wrote    read_pla   $01FF, the stack
;   read_reg   $2002, a register           read_jmp   $50-$51, JMP's pointer
.include "nes.inc"
INES_HEADER 0

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #$00
    sta $10
    lda #$03
    sta $11             ; the pointer at $10 holds $0300
    lda #<wait
    sta $50
    lda #>wait
    sta $51             ; the pointer at $50 holds wait
    ldx #2
    ldy #5
read_zpx:
    lda $20,x
read_abx:
    lda $0400,x
read_aby:
    lda $0400,y
read_inx:
    lda ($0E,x)
read_iny:
    lda ($10),y
read_rmw:
    inc $30
store:
    sta $40
read_cmp:
    cmp $40
    lda #$12
    pha
read_pla:
    pla
read_reg:
    lda $2002
read_jmp:
    jmp ($0050)
wait:
    jmp wait

nmi:
    rti

.segment "VECTORS"
    .word nmi, reset, nmi
