#include "core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "front_support.h"
#include "headless/headless.h"
#include "machine/fnv.h"
#include "test_support.h"
#include "ui/font.h"

using front_support::EventQueue;
using front_support::HeldKeys;
using front_support::keyEvent;
using front_support::lastColor;
using front_support::lastText;
using front_support::ScopedEnv;
using front_support::texts;
using testing_support::inesImage;
using testing_support::romPath;
using testing_support::writeTempFile;

namespace {

// An NROM image whose reset vector points at $C000 and whose first PRG byte is `marker`.
std::string romWithMarker(const std::string& name, uint8_t marker) {
    std::vector<uint8_t> image = inesImage(1, 1);
    image[16] = marker;
    image[16 + 0x3FFC] = 0x00;
    image[16 + 0x3FFD] = 0xC0;
    return writeTempFile(name, image);
}

// What SDL queues when a file is dropped on the window: the name in memory
// from SDL_malloc, which the receiver frees.
void pushDrop(const std::string& path) {
    SDL_Event event{};
    event.type = SDL_DROPFILE;
    event.drop.file = static_cast<char*>(SDL_malloc(path.size() + 1));
    std::memcpy(event.drop.file, path.c_str(), path.size() + 1);
    SDL_PushEvent(&event);
}

// A core without a window whose every present returns at once.
struct HeadlessCore : Core {
    HeadlessCore() {
        enableWindow = false;
        emulationSpeed = SPRINT_SPEED;
    }
};

// A windowless core one frame into the reset_vector program, with no messages.
struct RunningCore : HeadlessCore {
    RunningCore() : startCart(romPath("reset_vector")) {
        connectCart(&startCart);
        fullReset();
        runIteration();
        messages.clear();
    }
    Cart startCart;
};

}  // namespace

TEST(CoreAssembly, StartsWithDefaults) {
    Core core;
    EXPECT_EQ(core.cart, nullptr);
    EXPECT_TRUE(core.enableWindow);
    EXPECT_EQ(core.emulationSpeed, 1.0);
    EXPECT_EQ(core.prevEmulationSpeed, 1.0);
    EXPECT_FALSE(core.paused);
    EXPECT_FALSE(core.passFrame);
    EXPECT_TRUE(core.messages.empty());
    EXPECT_EQ(core.keyCapture.scancode, -1);
    EXPECT_FALSE(core.keyCapture.waiting);
    EXPECT_FALSE(core.consoleLine.active);
    EXPECT_EQ(core.lastKeyStates[0], 0);
    EXPECT_TRUE(core.consoleLine.shown().empty());
    const int defaults[8] = {SDL_SCANCODE_S,  SDL_SCANCODE_A,    SDL_SCANCODE_W,    SDL_SCANCODE_Q,
                             SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};
    for (int i = 0; i < 8; i++) EXPECT_EQ(core.keys[i], defaults[i]) << "key " << i;
    EXPECT_FALSE(core.window.isOpen());
    EXPECT_EQ(core.controller1.type, DISCONNECTED);
    EXPECT_EQ(core.controller2.type, DISCONNECTED);
}

TEST(CoreAssembly, WiresTheMachineAndTheCartridge) {
    Core core;
    Cart cart(romPath("reset_vector"));
    core.connectCart(&cart);
    EXPECT_EQ(core.cart, &cart);

    // The CPU reads the cartridge's reset vector through the bus.
    core.fullReset();
    EXPECT_EQ(core.cpu.getPC(), 0xC123);
    EXPECT_EQ(core.bus.read(0xC000), 0xA5);
    core.cpu.writeMem(0x0002, 0x77);
    EXPECT_EQ(core.bus.read(0x0802), 0x77);

    // The bus reaches the PPU's registers.
    core.bus.write(0x2000, 0x80);
    EXPECT_EQ(core.ppu.CTRLread(), 0x80);

    // Port 1 gets a standard pad in place; port 2 stays empty.
    core.setController1(STANDARD);
    core.controller1.setState(0x01);
    core.bus.write(0x4016, 1);
    EXPECT_EQ(core.bus.read(0x4016), 1);
    EXPECT_EQ(core.bus.read(0x4017), 0);

    // Without a cartridge nothing answers in cartridge space, and nothing is said.
    const size_t messageCount = core.messages.size();
    core.connectCart(nullptr);
    EXPECT_EQ(core.cart, nullptr);
    EXPECT_EQ(core.bus.read(0xC000), 0);
    EXPECT_EQ(core.messages.size(), messageCount);

    core.connectCart(&cart);
    core.disconnectCart();
    EXPECT_EQ(core.cart, nullptr);
    EXPECT_EQ(core.bus.read(0xC000), 0);
}

// The start-up cartridge is the machine's own, connected with its message
// whether it loaded or not; a ROM loaded later replaces it.
TEST(CoreAssembly, TheStartUpCartridgeIsTheMachines) {
    const std::string path = romPath("reset_vector");
    const struct {
        std::string path;
        bool blank;
        std::string message;
        uint32_t colour;
    } cases[] = {
        {path, false, "ROM loaded: " + path, Core::GREEN},
        {"/no/such/rom.nes", true, "File not found: /no/such/rom.nes", Core::RED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Core core;
        const Cart& cart = core.connectCartFile(c.path);
        EXPECT_EQ(core.cart, &cart);
        EXPECT_EQ(cart.blank, c.blank);
        ASSERT_FALSE(core.messages.empty());
        EXPECT_EQ(core.messages.front().text, c.message);
        EXPECT_EQ(core.messages.front().textColor, c.colour);
        core.fullReset();
        EXPECT_EQ(core.cpu.getPC(), c.blank ? 0 : 0xC123);
        EXPECT_TRUE(core.commandLoadROM(path));
        EXPECT_EQ(core.cpu.getPC(), 0xC123);
    }
}

TEST(CoreAssembly, ResetOperationsStartTheProgramAgain) {
    Core core;
    Cart cart(romPath("reset_vector"));
    core.connectCart(&cart);
    core.powerOn();
    EXPECT_EQ(core.cpu.getPC(), 0xC123);
    EXPECT_EQ(core.cpu.getS(), 0xFD);
    core.reset();
    EXPECT_EQ(core.cpu.getPC(), 0xC123);
    EXPECT_EQ(core.cpu.getS(), 0xFA);
    core.cpu.jammed = true;
    core.reset();
    EXPECT_FALSE(core.cpu.jammed);
}

TEST(CoreCart, ReportsTheLoadOutcome) {
    const std::string valid = romPath("reset_vector");
    const std::string garbage = writeTempFile("garbage.nes", {'N', 'O', 'P', 'E', 1, 1});
    const std::string mapper1 = writeTempFile("mapper1.nes", inesImage(1, 1, 0x10));
    std::vector<uint8_t> cut = inesImage(1, 1, 0x00);
    cut.resize(cut.size() - 24566);
    const std::string shortRom = writeTempFile("short.nes", cut);
    using Said = std::vector<std::pair<std::string, uint32_t>>;
    struct Case {
        std::string path;
        Said said;
    };
    const Case cases[] = {
        // The build's ROMs have their labels beside them: reset and nmi.
        {valid, {{"ROM loaded: " + valid, Core::GREEN}, {"Labels loaded: 2", Core::GREEN}}},
        // Started without a ROM, the emulator says how to give it one.
        {"", {{"Empty ROM: ", Core::RED}, {"Drop a ROM here, or ;loadrom FILE", Core::YELLOW}}},
        {"/no/such/file.nes", {{"File not found: /no/such/file.nes", Core::RED}}},
        {garbage, {{"Invalid ROM format: " + garbage, Core::RED}}},
        {mapper1,
         {{"Unsupported mapper: " + mapper1, Core::RED},
          {"Mapper 1: lumavox runs mapper 0 (NROM) only", Core::RED}}},
        // A ROM cut short loads, with zeros for what is missing, and says so.
        {shortRom,
         {{"ROM loaded: " + shortRom, Core::GREEN},
          {"ROM shorter than its header: 24566 bytes missing (filled with zeros)", Core::YELLOW}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Core core;
        Cart cart(c.path);
        core.connectCart(&cart);
        Said said;
        for (const Message& m : core.messages) {
            said.emplace_back(m.text, m.textColor);
            EXPECT_EQ(m.timeToLive, 5000);
        }
        EXPECT_EQ(said, c.said);
        // A blank cartridge is connected all the same.
        EXPECT_EQ(core.cart, &cart);
    }
}

TEST(CoreCommands, PauseTogglesWithMessages) {
    Core core;
    core.commandTogglePause();
    EXPECT_TRUE(core.paused);
    EXPECT_EQ(lastText(core), "Emulation paused.");
    EXPECT_EQ(lastColor(core), Core::YELLOW);
    core.commandTogglePause();
    EXPECT_FALSE(core.paused);
    EXPECT_EQ(lastText(core), "Emulation resumed.");
    EXPECT_EQ(lastColor(core), Core::GREEN);
    EXPECT_FALSE(core.passFrame);
}

TEST(CoreCommands, SpeedChangesAndTheirLimits) {
    Core core;
    core.commandSpeedUp(1.1);
    EXPECT_EQ(lastText(core), "Emulation speed: 1.100000x");
    EXPECT_EQ(lastColor(core), Core::YELLOW);
    for (int i = 0; i < 100; i++) core.commandSpeedUp(1.1);
    EXPECT_EQ(core.emulationSpeed, 50.0);
    EXPECT_EQ(lastText(core), "Emulation speed: 50.000000x");

    for (int i = 0; i < 200; i++) core.commandSlowDown(1.1);
    EXPECT_EQ(core.emulationSpeed, 0.1);
    EXPECT_EQ(lastText(core), "Emulation speed: 0.100000x");

    // The speed command sets any value without a limit.
    core.commandSetSpeed(0.0);
    EXPECT_EQ(lastText(core), "Emulation speed: 0.000000x");
    core.commandSpeedUp(1.1);
    EXPECT_EQ(core.emulationSpeed, 0.0);
    EXPECT_EQ(lastText(core), "Emulation speed: 0.000000x");
    core.commandSlowDown(1.1);
    EXPECT_EQ(core.emulationSpeed, 0.1);

    core.commandSetSpeed(-2.5);
    EXPECT_EQ(core.emulationSpeed, -2.5);
    EXPECT_EQ(lastText(core), "Emulation speed: -2.500000x");
    core.commandSetSpeed(123.0);
    EXPECT_EQ(lastText(core), "Emulation speed: 123.000000x");
    EXPECT_EQ(core.prevEmulationSpeed, 1.0);
}

TEST(CoreCommands, FrameAdvancePausesSilently) {
    Core core;
    core.commandFrameAdvance();
    EXPECT_TRUE(core.passFrame);
    EXPECT_TRUE(core.paused);
    core.commandFrameAdvance();
    EXPECT_TRUE(core.paused);
    EXPECT_TRUE(core.messages.empty());
}

// loadrom, and a file dropped on the window, which loads the same way.
TEST(CoreCommands, FailedLoadKeepsTheRunningCartridge) {
    EventQueue queue;
    ASSERT_TRUE(queue.ok) << SDL_GetError();
    const std::string garbage = writeTempFile("garbage2.nes", {'N', 'E', 'S'});
    const std::string mapper4 = writeTempFile("mapper4.nes", inesImage(1, 1, 0x40));
    const std::string empty = writeTempFile("empty.nes", {});
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp ? tmp : "/tmp";
    struct Case {
        std::string path;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"/no/such/game.nes", {"File not found: /no/such/game.nes"}},
        {garbage, {"Invalid ROM format: " + garbage}},
        {mapper4, {"Unsupported mapper: " + mapper4, "Mapper 4: lumavox runs mapper 0 (NROM) only"}},
        {"", {"Empty ROM: "}},
        {empty, {"Invalid ROM format: " + empty}},
        {folder, {"Not a regular file: " + folder}},
    };
    for (const bool dropped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((dropped ? "dropped " : "loadrom ") + c.path);
            RunningCore core;
            const uint16_t pc = core.cpu.getPC();
            if (dropped) {
                pushDrop(c.path);
                core.handleWindowEvents();
            } else {
                EXPECT_FALSE(core.commandLoadROM(c.path));
            }
            EXPECT_EQ(texts(core), c.messages);
            EXPECT_EQ(lastColor(core), Core::RED);
            EXPECT_EQ(core.cart, &core.startCart);
            EXPECT_EQ(core.bus.read(0xC000), 0xA5);
            EXPECT_EQ(core.cpu.getPC(), pc);
        }
    }
}

// A loaded program starts at once, as a dropped one does: powered on, then
// reset, with the RAM as the last program left it.
TEST(CoreCommands, LoadStartsTheNewProgram) {
    Core core;
    Cart cart(romPath("reset_vector"));
    core.connectCart(&cart);
    core.fullReset();
    core.bus.write(0x0010, 0x42);

    const std::string first = romWithMarker("load_first.nes", 0x11);
    EXPECT_TRUE(core.commandLoadROM(first));
    EXPECT_EQ(lastText(core), "ROM loaded: " + first);
    EXPECT_EQ(lastColor(core), Core::GREEN);
    ASSERT_NE(core.cart, &cart);
    EXPECT_EQ(core.cart->filename, first);
    EXPECT_EQ(core.bus.read(0xC000), 0x11);
    EXPECT_EQ(core.cpu.getPC(), 0xC000);
    EXPECT_EQ(core.cpu.getS(), 0xFA);
    EXPECT_EQ(core.bus.read(0x0010), 0x42);

    // A second load replaces (and releases) the first loaded image.
    // (A reset moves the stack pointer down by three; power-on puts it back at $FD.)
    const std::string second = romWithMarker("load_second.nes", 0x22);
    core.reset();
    core.commandLoadROM(second);
    EXPECT_EQ(core.bus.read(0xC000), 0x22);
    EXPECT_EQ(core.cpu.getS(), 0xFA);

    // A failure after a load keeps the loaded image, and the machine as it was.
    core.reset();
    EXPECT_FALSE(core.commandLoadROM("/missing.nes"));
    EXPECT_EQ(core.cart->filename, second);
    EXPECT_EQ(core.bus.read(0xC000), 0x22);
    EXPECT_EQ(core.cpu.getS(), 0xF7);
}

// Started without a ROM, the window's machine runs the blank cartridge; the
// program loadrom gives it runs at once, no R needed.
TEST(CoreCommands, LoadromWithoutARomRunsTheProgram) {
    EventQueue queue;
    ASSERT_TRUE(queue.ok) << SDL_GetError();
    HeadlessCore core;
    Cart blank("");
    core.connectCart(&blank);
    core.fullReset();
    core.runIteration();
    core.parseCommand("loadrom " + romPath("reset_vector"));
    EXPECT_EQ(lastColor(core), Core::GREEN);
    for (int frame = 0; frame < 3; frame++) core.runIteration();
    // The program's endless loop: JMP $C123 at $C123.
    EXPECT_GE(core.cpu.getPC(), 0xC123);
    EXPECT_LE(core.cpu.getPC(), 0xC125);
    EXPECT_FALSE(core.cpu.jammed);
}

TEST(CoreCommands, RandomizeWritesThroughTheBus) {
    for (int count : {0, -1, -100000}) {
        SCOPED_TRACE(count);
        Core core;
        core.randomizeMemory(count);
        for (int addr = 0; addr < 0x800; addr++) ASSERT_EQ(core.bus.read(static_cast<uint16_t>(addr)), 0);
        EXPECT_EQ(texts(core), std::vector<std::string>{"Randomized!"});
        EXPECT_EQ(lastColor(core), Core::YELLOW);
    }
    // One write in eight lands in the 2 KiB of RAM or its mirrors.
    Core core;
    core.randomizeMemory(4000);
    int changed = 0;
    for (int addr = 0; addr < 0x800; addr++) changed += core.bus.read(static_cast<uint16_t>(addr)) != 0;
    EXPECT_GT(changed, 20);
    EXPECT_EQ(lastText(core), "Randomized!");
}

// The core's frames end as the vertical blank begins: after the first turn
// from reset the machine stands at the start of one, and each turn from there
// runs one whole frame (the frame count goes up at the frame's last line).
TEST(CoreLoop, RunningProducesOneFramePerIteration) {
    HeadlessCore core;
    core.fullReset();
    core.runIteration();
    EXPECT_EQ(core.ppu.getScanline(), PPU::VBLANK_LINE);
    const int start = core.ppu.getFrame();
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start + 1);
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start + 2);

    // A negative speed runs frames (paced as at 1.0).
    core.emulationSpeed = -1.0;
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start + 3);
}

// A key held when a turn begins reaches that turn's picture: the pad is
// read before the frame, whose NMI (where the program reads it) comes
// first, and the picture presented is the one drawn after it.
TEST(CoreLoop, AKeyReachesThePictureOfTheNextTurn) {
    HeadlessCore core;
    HeldKeys held;
    core.setKeyboardState(held.state.data());
    Cart cart(romPath("e2e_pad"));
    core.connectCart(&cart);
    core.setController1(STANDARD);
    core.fullReset();
    for (int i = 0; i < 5; i++) core.runIteration();
    const uint32_t idle = core.pixel(240, 200);
    held.press(SDL_SCANCODE_S);  // the pad's A
    core.runIteration();
    EXPECT_NE(core.pixel(240, 200), idle);
    held.release(SDL_SCANCODE_S);
    core.runIteration();
    EXPECT_EQ(core.pixel(240, 200), idle);
}

TEST(CoreLoop, PauseAndSpeedZeroIdle) {
    HeadlessCore core;
    core.fullReset();
    const int start = core.ppu.getFrame();
    core.paused = true;
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start);

    core.paused = false;
    core.emulationSpeed = 0.0;
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start);
}

TEST(CoreLoop, FrameAdvanceWhilePausedRunsExactlyOneFrame) {
    HeadlessCore core;
    core.fullReset();
    core.runIteration();
    core.paused = true;
    const int start = core.ppu.getFrame();
    core.commandFrameAdvance();
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start + 1);
    EXPECT_FALSE(core.passFrame);
    EXPECT_TRUE(core.paused);
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start + 1);

    // At speed 0 a frame advance runs one frame as well.
    core.paused = false;
    core.emulationSpeed = 0.0;
    core.commandFrameAdvance();
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start + 2);
}

TEST(CoreLoop, AJammedCpuStillEndsFrames) {
    HeadlessCore core;
    core.fullReset();
    core.cpu.jammed = true;
    core.addMessage("expired", Core::YELLOW, 0);
    core.runIteration();
    // The frame end ran its service pass.
    EXPECT_TRUE(core.messages.empty());
}

TEST(CoreRun, WindowFailureReturnsWithAMessage) {
    ScopedEnv video("SDL_VIDEODRIVER", "no_such_driver");
    Core core;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    core.run();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "Failed to initialize the SDL2 library\n");
    EXPECT_EQ(err, "Failed to start window!\n");
}

TEST(CoreQuitDeathTest, QuitRequestClosesAndExitsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Core core;
            if (core.window.StartWindow() != 0) std::exit(2);
            SDL_Event event{};
            event.type = SDL_QUIT;
            SDL_PushEvent(&event);
            core.handleWindowEvents();
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CoreQuitDeathTest, QuitCommandClosesAndExitsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Core core;
            if (core.window.StartWindow() != 0) std::exit(2);
            core.commandQuit();
        },
        testing::ExitedWithCode(0), "");
}

TEST(CoreRender, MessagesStackFromTheTopLeft) {
    Core core;
    ASSERT_EQ(core.window.StartWindow(), 0);
    auto pixel = [&](int x, int y) {
        return core.window.getPixel(x * PIXEL_SCALE + 1, y * PIXEL_SCALE + 1) | 0xFF000000;
    };
    std::vector<uint32_t> blue(WIDTH * HEIGHT, 0xFF0000FF);
    core.window.drawBuffer(blue.data());
    // "I" fills its top row from column 0 to 4.
    core.addMessage("I", Core::GREEN, 5000);
    core.addMessage("I", Core::RED, 5000);
    core.renderMessages();
    EXPECT_EQ(pixel(10, 10), Core::GREEN);
    EXPECT_EQ(pixel(14, 10), Core::GREEN);
    EXPECT_EQ(pixel(10, 18), Core::RED);
    EXPECT_EQ(pixel(9, 10), 0xFF0000FFu);
    EXPECT_EQ(pixel(10, 9), 0xFF0000FFu);
    EXPECT_EQ(pixel(10, 26), 0xFF0000FFu);

    // When the older one goes, the newer one moves up.
    core.dismissMessage(size_t{0});
    core.renderMessages();
    EXPECT_EQ(pixel(10, 10), Core::RED);
    EXPECT_EQ(pixel(10, 18), 0xFF0000FFu);
}

TEST(CoreRender, LongMessagesWrapAfterABlankOrASlash) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string full(41, 'x');  // what fits after the margin
    const Case cases[] = {
        {"", {""}},
        {full, {full}},
        {full + "y", {full, "y"}},
        {"Screenshot saved: lumavox-20261215-160632.png",
         {"Screenshot saved: ", "lumavox-20261215-160632.png"}},
        {"ROM loaded: /home/player/games/homebrew/nrom/my_game.nes",
         {"ROM loaded: /home/player/games/homebrew/", "nrom/my_game.nes"}},
        {full + full + "zz", {full, full, "zz"}},
        {"a " + full, {"a ", full}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Core::messageLines(c.text), c.lines);
    }
}

// Reads the text of one overlay line back from the window: each 6x8 cell's
// pixels in the text's colour are matched against the font.
std::string readOverlayLine(Window& window, int y, uint32_t colour) {
    std::string text;
    for (int x = Core::MESSAGE_MARGIN; x + FONT_CELL_WIDTH <= WIDTH; x += FONT_CELL_WIDTH) {
        uint8_t rows[FONT_CELL_HEIGHT] = {};
        for (int row = 0; row < FONT_CELL_HEIGHT; row++)
            for (int col = 0; col < FONT_CELL_WIDTH; col++) {
                const uint32_t p = window.getPixel((x + col) * PIXEL_SCALE + 1, (y + row) * PIXEL_SCALE + 1);
                if ((p | 0xFF000000) == colour) rows[row] |= static_cast<uint8_t>(0x80 >> col);
            }
        char found = '?';
        for (int g = FONT_GLYPH_COUNT - 2; g >= 0; g--)
            if (std::equal(rows, rows + FONT_CELL_HEIGHT, font6x8[g]))
                found = static_cast<char>(FONT_FIRST_CODE + g);
        text += found;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(CoreRender, EveryCharacterOfALongPathIsOnScreen) {
    Core core;
    ASSERT_EQ(core.window.StartWindow(), 0);
    std::vector<uint32_t> blue(WIDTH * HEIGHT, 0xFF0000FF);
    core.window.drawBuffer(blue.data());
    const std::string path = "/home/player/games/homebrew/nrom/a_rather_long_file_name_of_a_game.nes";
    core.addMessage("Invalid ROM format: " + path, Core::RED, 5000);
    core.addMessage("below", Core::GREEN, 5000);
    core.renderMessages();
    std::string shown;
    int y = Core::MESSAGE_MARGIN;
    for (; y < HEIGHT; y += FONT_CELL_HEIGHT) {
        const std::string line = readOverlayLine(core.window, y, Core::RED);
        if (line.empty()) break;
        shown += line;
    }
    EXPECT_EQ(shown, "Invalid ROM format: " + path);
    // The next message moves down below the wrapped lines.
    EXPECT_EQ(readOverlayLine(core.window, y, Core::GREEN), "below");
}

TEST(CoreDrop, ADroppedGameLoadsAndStartsAtOnce) {
    EventQueue queue;
    ASSERT_TRUE(queue.ok) << SDL_GetError();
    RunningCore core;
    const std::string dropped = romWithMarker("dropped.nes", 0x33);
    pushDrop(dropped);
    core.handleWindowEvents();
    EXPECT_EQ(texts(core), std::vector<std::string>{"ROM loaded: " + dropped});
    EXPECT_EQ(lastColor(core), Core::GREEN);
    ASSERT_NE(core.cart, &core.startCart);
    EXPECT_EQ(core.cart->filename, dropped);
    EXPECT_EQ(core.bus.read(0xC000), 0x33);
    // Powered on, then reset: the new program starts at its reset vector.
    EXPECT_EQ(core.cpu.getPC(), 0xC000);
    EXPECT_EQ(core.cpu.getS(), 0xFA);
}

TEST(CoreWindow, F11AndAltReturnToggleFullscreen) {
    Core core;
    HeldKeys held;
    core.setKeyboardState(held.state.data());
    ASSERT_EQ(core.window.StartWindow(), 0) << SDL_GetError();
    EXPECT_FALSE(core.window.isFullscreen());
    core.handleKeyboardEvent(keyEvent(SDLK_F11));
    EXPECT_TRUE(core.window.isFullscreen());
    core.handleKeyboardEvent(keyEvent(SDLK_F11));
    EXPECT_FALSE(core.window.isFullscreen());

    // Return alone is a plain key, which a rebinding takes.
    core.keyCapture.waiting = true;
    core.handleKeyboardEvent(keyEvent(SDLK_RETURN));
    EXPECT_FALSE(core.window.isFullscreen());
    EXPECT_FALSE(core.keyCapture.waiting);
    EXPECT_EQ(core.keyCapture.scancode, SDL_SCANCODE_RETURN);

    // With either Alt key it toggles; a rebinding refuses it and it does not toggle.
    for (SDL_Scancode alt : {SDL_SCANCODE_LALT, SDL_SCANCODE_RALT}) {
        SCOPED_TRACE(SDL_GetScancodeName(alt));
        held.press(alt);
        core.handleKeyboardEvent(keyEvent(SDLK_RETURN));
        EXPECT_TRUE(core.window.isFullscreen());
        core.handleKeyboardEvent(keyEvent(SDLK_RETURN));
        EXPECT_FALSE(core.window.isFullscreen());
        core.keyCapture.waiting = true;
        core.handleKeyboardEvent(keyEvent(SDLK_RETURN));
        EXPECT_FALSE(core.window.isFullscreen());
        EXPECT_TRUE(core.keyCapture.waiting);
        EXPECT_EQ(lastText(core), "Alt+Return cannot be bound: it has an action");
        core.keyCapture.waiting = false;
        held.release(alt);
    }
}

TEST(CoreWindow, FullscreenWithoutAWindowIsReported) {
    Core core;
    core.handleKeyboardEvent(keyEvent(SDLK_F11));
    EXPECT_EQ(lastText(core), "Fullscreen failed: no window is open");
    EXPECT_EQ(lastColor(core), Core::RED);
}

namespace {

// A core with a window and an audio device (on SDL's dummy drivers),
// running the pulse tone program at speed 1.0.
class CoreSound : public ::testing::Test {
protected:
    CoreSound() : cart(romPath("apu_pulse")) {}

    void SetUp() override {
        core.setKeyboardState(held.state.data());
        ASSERT_EQ(core.window.StartWindow(), 0) << SDL_GetError();
        ASSERT_TRUE(core.window.initAudio(SoundOutput::FREQUENCY, AUDIO_S16SYS, SoundOutput::CHANNELS,
                                          SoundOutput::DEVICE_SAMPLES))
            << SDL_GetError();
        core.connectCart(&cart);
        core.fullReset();
        core.messages.clear();
    }

    uint32_t queued() { return core.window.getQueuedAudioSize(); }

    HeldKeys held;
    Core core;
    Cart cart;
};

}  // namespace

TEST_F(CoreSound, PlaysAtSpeedsFromHalfToDouble) {
    // In emulated time the console shows 60.0988 frames a second, the
    // window 60: the audio unit makes 48000 x 60.0988 / 60 samples a second
    // of emulated time, and twice as many at half speed.
    const double atOne = 48000.0 * (1789773.0 / 29780.5) / 60.0;
    for (double speed : {1.0, 0.5, 2.0, 1.1}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        core.emulationSpeed = speed;
        for (int i = 0; i < 3; i++) core.runIteration();
        EXPECT_TRUE(core.soundPlaying());
        EXPECT_TRUE(core.apu.sampleOutput());
        EXPECT_GT(queued(), 0u);
        EXPECT_NEAR(core.apu.sampleRate(), atOne / speed, atOne / speed * AudioRateControl::MAX_ADJUSTMENT);
    }
}

TEST_F(CoreSound, EverySilentStateEmptiesTheQueue) {
    struct Case {
        const char* state;
        std::function<void(Core&)> enter;
        std::function<void(Core&)> leave;
    };
    const Case cases[] = {
        {"paused", [](Core& c) { c.commandTogglePause(); }, [](Core& c) { c.commandTogglePause(); }},
        {"speed 0", [](Core& c) { c.commandSetSpeed(0.0); }, [](Core& c) { c.commandSetSpeed(1.0); }},
        {"frame advance", [](Core& c) { c.commandFrameAdvance(); }, [](Core& c) { c.paused = false; }},
        {"a console line", [](Core& c) { c.consoleLine.active = true; },
         [](Core& c) { c.consoleLine.active = false; }},
        {"a rebinding wait", [](Core& c) { c.keyCapture.waiting = true; },
         [](Core& c) { c.keyCapture.waiting = false; }},
        {"below half speed", [](Core& c) { c.commandSetSpeed(0.45); },
         [](Core& c) { c.commandSetSpeed(0.5); }},
        {"above double speed", [](Core& c) { c.commandSetSpeed(2.1); },
         [](Core& c) { c.commandSetSpeed(2.0); }},
        {"sprint", [](Core& c) { c.emulationSpeed = Core::SPRINT_SPEED; },
         [](Core& c) { c.emulationSpeed = 1.0; }},
        {"sound off", [](Core& c) { c.commandToggleSound(); }, [](Core& c) { c.commandToggleSound(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        core.runIteration();
        ASSERT_GT(queued(), 0u);
        c.enter(core);
        EXPECT_FALSE(core.soundPlaying());
        core.runIteration();
        EXPECT_EQ(queued(), 0u);
        // The audio unit runs on without making samples.
        EXPECT_FALSE(core.apu.sampleOutput());
        core.runIteration();
        EXPECT_EQ(queued(), 0u);
        c.leave(core);
        core.runIteration();
        EXPECT_GT(queued(), 0u);
    }
}

// A device that takes nothing (held still here) neither piles the sound
// up nor stops the game: the queue is dropped and started afresh.
TEST_F(CoreSound, AStuckDeviceNeitherPilesUpNorHoldsTheGame) {
    core.window.pauseAudio(true);
    core.runIteration();
    const int start = core.ppu.getFrame();
    const uint64_t began = SDL_GetTicks64();
    for (int i = 0; i < 25; i++) {
        core.runIteration();
        EXPECT_LE(core.window.queuedAudioMs(), AudioRateControl::MAX_QUEUED_MS + 1000.0 / 60.0);
    }
    EXPECT_EQ(core.ppu.getFrame(), start + 25);
    // A frame is held at most until the queue would be down to its band's
    // top: under a fifth of a second here, never the longest wait of a second.
    EXPECT_LT(SDL_GetTicks64() - began, 25u * 400u);
    EXPECT_TRUE(core.soundPlaying());
}

TEST_F(CoreSound, MTurnsTheSoundOffAndOn) {
    core.handleKeyboardEvent(keyEvent(SDLK_m));
    EXPECT_FALSE(core.sound.on);
    EXPECT_EQ(texts(core), std::vector<std::string>{"Sound off"});
    EXPECT_EQ(lastColor(core), Core::YELLOW);
    core.handleKeyboardEvent(keyEvent(SDLK_m));
    EXPECT_TRUE(core.sound.on);
    EXPECT_EQ(lastText(core), "Sound on");
    EXPECT_EQ(lastColor(core), Core::YELLOW);
}

// What the emulator hands the device each frame is the tone at the volume.
TEST_F(CoreSound, VolumeScalesWhatTheDevicePlays) {
    auto peakOfFrames = [&](int frames) {
        int most = 0;
        for (int i = 0; i < frames; i++) {
            core.runIteration();
            for (const int16_t sample : core.sound.lastQueued()) most = std::max(most, std::abs(int{sample}));
        }
        return most;
    };
    peakOfFrames(5);  // the tone has started
    const int full = peakOfFrames(20);
    core.commandSetVolume(50);
    const int half = peakOfFrames(20);
    core.commandSetVolume(0);
    const int none = peakOfFrames(20);
    EXPECT_GT(full, 2000);
    EXPECT_NEAR(half, full / 2, full / 50);
    EXPECT_EQ(none, 0);
}

TEST(CoreSoundReset, ResetAndPowerSilenceTheAudioUnit) {
    HeadlessCore core;
    Cart cart(romPath("apu_pulse"));
    core.connectCart(&cart);
    core.fullReset();
    core.runIteration();
    // The program has started its tone on pulse 1.
    EXPECT_EQ(core.apu.readStatus() & 0x01, 0x01);
    core.reset();
    EXPECT_EQ(core.apu.readStatus() & 0x01, 0x00);
    core.runIteration();
    EXPECT_EQ(core.apu.readStatus() & 0x01, 0x01);
    core.powerOn();
    EXPECT_EQ(core.apu.readStatus() & 0x01, 0x00);
    core.runIteration();
    core.fullReset();
    EXPECT_EQ(core.apu.readStatus() & 0x01, 0x00);
}

namespace {

// The headless runner's hash of a ROM's last frame after `frames` frames, on either machine.
std::string headlessHash(const std::string& rom, int frames, bool faithful) {
    std::vector<std::string> args = {"--frames", std::to_string(frames), "--hash", rom};
    if (faithful) args.insert(args.begin(), "--faithful");
    std::ostringstream out, err;
    EXPECT_EQ(Headless::run(args, out, err), Headless::PASSED) << err.str();
    return out.str();
}

}  // namespace

// The window chosen faithful (lumavox --faithful) runs the faithful
// machine: its picture is the headless runner's --faithful picture of the
// same frame, not the line machine's; a ROM loaded later (loadrom, a
// dropped file) starts on the faithful machine too.
TEST(CoreMachines, TheFaithfulWindowRunsEveryGameOnTheFaithfulMachine) {
    constexpr int FRAMES = 12;
    HeadlessCore core;
    auto showsTheFaithfulPicture = [&](const std::string& rom) {
        SCOPED_TRACE(rom);
        for (int i = 0; i < FRAMES; i++) core.runIteration();
        EXPECT_EQ(core.model(), MachineModel::FAITHFUL);
        const std::string shown = hashText(core.frameHash()) + "\n";
        EXPECT_EQ(shown, headlessHash(rom, FRAMES, true));
        EXPECT_NE(shown, headlessHash(rom, FRAMES, false)) << "the machines differ on this program";
    };
    // As main() starts the window: the machine first, then the game.
    core.chooseModel(MachineModel::FAITHFUL);
    core.connectCartFile(romPath("ppu_frame"));
    core.setController1(STANDARD);
    core.fullReset();
    showsTheFaithfulPicture(romPath("ppu_frame"));
    for (const std::string& later : {romPath("two_machines"), romPath("ppu_frame")}) {
        ASSERT_TRUE(core.commandLoadROM(later));
        showsTheFaithfulPicture(later);
    }
}
