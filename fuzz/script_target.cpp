// Arbitrary bytes as a Lua script (--script): loaded, or refused with its
// error, then run in the sandbox on a tiny program for a few frames, with
// small limits; it ends with a verdict or an error, never a crash or a hang.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "script/script_engine.h"
#include "script/script_machine.h"
#include "session/session.h"

namespace {

constexpr size_t HEADER_SIZE = 16;
constexpr size_t PRG_BANK = 16384;

// One bank whose program waits in a loop with the NMI on, its handler an RTI.
std::vector<uint8_t> tinyImage() {
    std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    image.resize(HEADER_SIZE + PRG_BANK, 0);
    uint8_t* bank = image.data() + HEADER_SIZE;
    const uint8_t program[] = {
        0xA9, 0x80,        // $C000 lda #$80
        0x8D, 0x00, 0x20,  //       sta PPUCTRL
        0xE6, 0x10,        // $C005 inc $10
        0x4C, 0x05, 0xC0,  //       jmp $C005
        0x40,              // $C00A rti
    };
    std::copy(std::begin(program), std::end(program), bank);
    const uint8_t vectors[] = {0x0A, 0xC0, 0x00, 0xC0, 0x0A, 0xC0};
    std::copy(std::begin(vectors), std::end(vectors), bank + PRG_BANK - sizeof vectors);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> image = tinyImage();
    Session session;
    if (!session.loadBytes(image.data(), image.size(), "tiny.nes")) std::abort();
    session.setController1(STANDARD);
    session.fullReset();
    ScriptEngine::Settings settings;
    settings.screenshots = false;
    settings.instructionLimit = 100000;
    settings.frameLimit = 3;
    ScriptMachine machine(session);
    std::ostringstream out;
    const ScriptEngine::Outcome outcome =
        ScriptEngine(machine, out, settings)
            .run(std::string(reinterpret_cast<const char*>(data), size), "fuzz.lua");
    if (outcome.status < 0 || outcome.status > 255) std::abort();
    if (!outcome.error.empty() && outcome.status != ScriptEngine::ERROR_STATUS) std::abort();
    if (outcome.frames > settings.frameLimit) std::abort();
    return 0;
}
