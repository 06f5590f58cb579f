; Reads that a DMC fetch repeats. A looping sample plays at the fastest rate
; (a fetch every 432 cycles) while the program reads the first pad and
; PPUDATA in loops. No button is held, so the eight reads after a strobe
; give $00; the nametable at $2000 holds $00, $01 ... $FF, so a run of
; PPUDATA reads from $2000 gives them in order. A read the CPU makes twice
; loses a bit or a byte.
;   $0300  reports (eight pad reads) of 512 that were not $00
;   $0301  runs (256 PPUDATA reads) of 64 that lost their order
;   $0302  1 once both loops ended
.include "nes.inc"
INES_HEADER 0

BAD_PAD  = $0300
BAD_DATA = $0301
DONE     = $0302
REPORT   = $00
EXPECTED = $01
ROUNDS   = $02

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #$40
    sta APU_FRAME_COUNTER ; no frame interrupt
    bit PPUSTATUS
@warm1:                   ; the picture unit takes its registers after two vertical blanks
    bit PPUSTATUS
    bpl @warm1
@warm2:
    bit PPUSTATUS
    bpl @warm2
    lda #0
    sta PPUMASK           ; rendering off: video memory is the CPU's
    sta BAD_PAD
    sta BAD_DATA
    sta DONE
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    tax
@fill:
    stx PPUDATA
    inx
    bne @fill
    lda #$4F              ; loop, rate 15: 54 cycles a bit
    sta DMC_CONTROL
    lda #$00
    sta DMC_ADDRESS       ; the sample at $C000 ...
    lda #$FF
    sta DMC_LENGTH        ; ... 4081 bytes long
    lda #$10
    sta APU_STATUS

    lda #2
    sta ROUNDS
    ldy #0
@report:                  ; 2 x 256 reports
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    sta REPORT
    ldx #8
@bit:
    lda JOY1
    lsr a
    rol REPORT
    dex
    bne @bit
    lda REPORT
    beq @padOk
    inc BAD_PAD
@padOk:
    dey
    bne @report
    dec ROUNDS
    bne @report

    ldx #64
@run:
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda PPUDATA           ; the port's buffer fills first
    ldy #0
@byte:
    sty EXPECTED
    lda PPUDATA
    cmp EXPECTED
    bne @dataBad
    iny
    bne @byte
    beq @dataOk
@dataBad:
    inc BAD_DATA
@dataOk:
    dex
    bne @run

    lda #1
    sta DONE
spin:
    jmp spin

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
