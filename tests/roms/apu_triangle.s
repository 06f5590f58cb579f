; A steady tone on the triangle for the sound tests: timer period 126, so
; 1789773 / (32 x 127) = 440.4 Hz. The control flag keeps reloading the
; linear counter and halts the length counter, so the tone lasts.
.include "nes.inc"
INES_HEADER 0

PERIOD = 126

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #%00000100      ; triangle on
    sta APU_STATUS
    lda #%11111111      ; control, linear reload 127
    sta TRIANGLE_CONTROL
    lda #<PERIOD
    sta TRIANGLE_TIMER_LOW
    lda #>PERIOD | %00001000 ; length index 1
    sta TRIANGLE_TIMER_HIGH
forever:
    jmp forever

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
