; Placeholder until the demo program lands: an endless loop.
.include "../tests/roms/nes.inc"
INES_HEADER 0
.segment "CODE"
reset:
    jmp reset
nmi:
    rti
.segment "VECTORS"
    .word nmi, reset, nmi
