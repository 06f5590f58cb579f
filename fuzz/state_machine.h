// The fuzz state target's machine: a fixed program that keeps the audio
// unit, the PPU, the pad and both kinds of cartridge RAM busy, in an image
// of its own. The unit tests load the target's kept states into it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "machine/machine.h"

namespace state_fuzz {

// The program at $C000 (ca65 listing):
//   C000 reset: sei / ldx #$FF / txs
//   C004   lda #$80 / sta $2000           NMI at vertical blank
//   C009   lda #$1E / sta $2001           picture on
//   C00E   lda #$1F / sta $4015           every channel on
//   C013   lda #$08 / sta $4003 / sta $400B / sta $400F
//   C01E   lda #$3F / sta $400C           noise at constant volume 15
//   C023   lda #$FF / sta $4008           triangle's linear counter
//   C028   lda #$C0 / sta $4010           DMC: looping, interrupt flag on
//   C02D loop: inc $00 / lda $00
//   C031   sta $4002 / sta $400A / sta $400E  pitches that keep changing
//   C03A   sta $2007 / sta $6000          pattern RAM, nametables, cartridge RAM
//   C040   lda $4016 / sta $4011          the pad, the DMC's level
//   C046   jmp loop
//   C049 nmi: inc $01 / lda #$01 / sta $4016 / lda #$00 / sta $4016 / lda $4015 / rti
constexpr uint8_t PROGRAM[] = {
    0x78, 0xA2, 0xFF, 0x9A, 0xA9, 0x80, 0x8D, 0x00, 0x20, 0xA9, 0x1E, 0x8D, 0x01, 0x20, 0xA9, 0x1F,
    0x8D, 0x15, 0x40, 0xA9, 0x08, 0x8D, 0x03, 0x40, 0x8D, 0x0B, 0x40, 0x8D, 0x0F, 0x40, 0xA9, 0x3F,
    0x8D, 0x0C, 0x40, 0xA9, 0xFF, 0x8D, 0x08, 0x40, 0xA9, 0xC0, 0x8D, 0x10, 0x40, 0xE6, 0x00, 0xA5,
    0x00, 0x8D, 0x02, 0x40, 0x8D, 0x0A, 0x40, 0x8D, 0x0E, 0x40, 0x8D, 0x07, 0x20, 0x8D, 0x00, 0x60,
    0xAD, 0x16, 0x40, 0x8D, 0x11, 0x40, 0x4C, 0x2D, 0xC0, 0xE6, 0x01, 0xA9, 0x01, 0x8D, 0x16, 0x40,
    0xA9, 0x00, 0x8D, 0x16, 0x40, 0xAD, 0x15, 0x40, 0x40,
};
constexpr uint8_t NMI_LOW = 0x49;
constexpr size_t HEADER_SIZE = 16;
constexpr size_t PRG_BANK = 16384;
constexpr size_t VECTORS = 0x3FFA;  // offset of the NMI vector in the bank
constexpr int FRAMES_BEFORE = 2;
constexpr int FRAMES_AFTER = 2;
constexpr uint8_t PAD = 0x81;

// One 16 KiB bank, no pattern banks (pattern RAM), battery bit (cartridge RAM).
inline const std::string& imagePath() {
    static const std::string path = [] {
        std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 1, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        image.resize(HEADER_SIZE + PRG_BANK, 0);
        uint8_t* bank = image.data() + HEADER_SIZE;
        std::copy(PROGRAM, PROGRAM + sizeof PROGRAM, bank);
        const uint8_t vectors[6] = {NMI_LOW, 0xC0, 0x00, 0xC0, 0x00, 0xC0};
        std::copy(vectors, vectors + 6, bank + VECTORS);
        return fuzz_support::writeScratchFile("state.nes", image.data(), image.size());
    }();
    return path;
}

// Runs frames with PAD held, taking their samples; false if one did not end.
inline bool runFrames(Machine& machine, int frames) {
    for (int frame = 0; frame < frames; frame++) {
        machine.controller1.setState(PAD);
        if (!machine.runFrame()) return false;
        machine.apu.getAudioBuffer();
    }
    return true;
}

}  // namespace state_fuzz
