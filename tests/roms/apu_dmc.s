; A looping DMC sample for the sound tests. The 17 bytes at $C000 play at
; rate index 15 (54 cycles a bit): 32 one bits raise the level by 64, 32
; zero bits lower it again, and 72 alternating bits hold it; one pass is
; 17 x 8 x 54 cycles, so 1789773 / 7344 = 243.7 Hz.
.include "nes.inc"
INES_HEADER 0

.segment "CODE"
sample:                 ; $C000: DMC_ADDRESS 0
    .byte $FF, $FF, $FF, $FF
    .byte $00, $00, $00, $00
    .res 9, $55
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #32
    sta DMC_LEVEL
    lda #%01001111      ; loop, rate index 15
    sta DMC_CONTROL
    lda #0              ; $C000
    sta DMC_ADDRESS
    lda #1              ; 1 x 16 + 1 = 17 bytes
    sta DMC_LENGTH
    lda #%00010000      ; DMC on: the sample starts
    sta APU_STATUS
forever:
    jmp forever

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
