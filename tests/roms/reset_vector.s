; The smallest program: the reset vector points at an endless loop at $C123,
; and two marker bytes sit at the start of each PRG slot's view.
.include "nes.inc"
INES_HEADER 0

.segment "CODE"
    .byte $A5, $5A       ; $C000 (and $8000): marker
    .res $121, $EA
reset:                  ; $C123
    jmp reset
nmi:
    rti

.segment "VECTORS"
    .word nmi, reset, nmi
