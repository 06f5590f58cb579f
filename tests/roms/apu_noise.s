; The noise channel in its short mode, which repeats every 93 shifts and so
; sounds a tone: period index 4 (64 cycles), so 1789773 / (64 x 93) =
; 300.7 Hz. Constant volume 15, length counter halted.
.include "nes.inc"
INES_HEADER 0

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #%00001000      ; noise on
    sta APU_STATUS
    lda #%00111111      ; halt, constant volume 15
    sta NOISE_CONTROL
    lda #%10000100      ; short mode, period index 4
    sta NOISE_PERIOD
    lda #%00001000      ; length index 1
    sta NOISE_LENGTH
forever:
    jmp forever

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
