#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core.h"
#include "desktop/command_line.h"
#include "front_support.h"
#include "test_support.h"

using front_support::EventQueue;
using front_support::HeldKeys;
using front_support::keyEvent;
using front_support::lastColor;
using front_support::lastText;
using front_support::pushKey;
using front_support::pushText;
using front_support::textEvent;
using front_support::texts;
using testing_support::romPath;

namespace {

// A core whose keyboard state the test holds, with a test program's
// cartridge and a pad in port 1, powered on; SDL's event queue is running.
class Keyboard : public ::testing::Test {
protected:
    Keyboard() : cart(romPath("reset_vector")) {
        core.setKeyboardState(held.state.data());
        core.connectCart(&cart);
        core.setController1(STANDARD);
        core.fullReset();
        core.messages.clear();
        core.enableWindow = false;
    }

    void SetUp() override { ASSERT_TRUE(queue.ok) << SDL_GetError(); }

    void press(SDL_Keycode key) { core.handleKeyboardEvent(keyEvent(key)); }

    // SDL's event queue and key map, on the dummy video driver.
    EventQueue queue;
    HeldKeys held;
    Core core;
    Cart cart;
};

}  // namespace

TEST_F(Keyboard, ShortcutsActOnAFreshPress) {
    struct Case {
        SDL_Keycode key;
        std::function<void(Core&)> check;
    };
    const Case cases[] = {
        {SDLK_MINUS,
         [](Core& c) {
             EXPECT_DOUBLE_EQ(c.emulationSpeed, 1.0 / 1.1);
             EXPECT_EQ(lastText(c), "Emulation speed: 0.909091x");
         }},
        {SDLK_EQUALS,
         [](Core& c) {
             EXPECT_DOUBLE_EQ(c.emulationSpeed, 1.1);
             EXPECT_EQ(lastText(c), "Emulation speed: 1.100000x");
         }},
        {SDLK_f,
         [](Core& c) {
             EXPECT_TRUE(c.passFrame);
             EXPECT_TRUE(c.paused);
             EXPECT_TRUE(c.messages.empty());
         }},
        {SDLK_g, [](Core& c) { EXPECT_EQ(texts(c), std::vector<std::string>{"Randomized!"}); }},
        {SDLK_p,
         [](Core& c) {
             EXPECT_TRUE(c.paused);
             EXPECT_EQ(lastText(c), "Emulation paused.");
         }},
        {SDLK_k,
         [](Core& c) {
             EXPECT_TRUE(c.cpu.jammed);
             EXPECT_EQ(lastText(c), "CPU killed");
             EXPECT_EQ(lastColor(c), Core::RED);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.key));
        Core fresh;
        fresh.setKeyboardState(held.state.data());
        fresh.handleKeyboardEvent(keyEvent(c.key));
        c.check(fresh);
    }
}

TEST_F(Keyboard, ReleasesAndRepeatsDoNothing) {
    const SDL_Keycode keys[] = {SDLK_ESCAPE, SDLK_MINUS, SDLK_EQUALS, SDLK_PERIOD, SDLK_SEMICOLON,
                                SDLK_b,      SDLK_f,     SDLK_g,      SDLK_h,      SDLK_k,
                                SDLK_p,      SDLK_r,     SDLK_j,      SDLK_SPACE};
    core.keyCapture.waiting = true;
    const uint16_t pc = core.cpu.getPC();
    for (SDL_Keycode key : keys) {
        SCOPED_TRACE(SDL_GetKeyName(key));
        core.handleKeyboardEvent(keyEvent(key, SDL_KEYUP));
        core.handleKeyboardEvent(keyEvent(key, SDL_KEYDOWN, 1));
    }
    EXPECT_TRUE(core.messages.empty());
    EXPECT_EQ(core.emulationSpeed, 1.0);
    EXPECT_FALSE(core.paused);
    EXPECT_FALSE(core.passFrame);
    EXPECT_FALSE(core.cpu.jammed);
    EXPECT_TRUE(core.keyCapture.waiting);
    EXPECT_EQ(core.keyCapture.scancode, -1);
    EXPECT_EQ(core.cpu.getPC(), pc);
}

TEST_F(Keyboard, PauseAndKillToggle) {
    press(SDLK_p);
    press(SDLK_p);
    press(SDLK_k);
    press(SDLK_k);
    EXPECT_EQ(texts(core), (std::vector<std::string>{"Emulation paused.", "Emulation resumed.", "CPU killed",
                                                     "CPU revived??"}));
    EXPECT_FALSE(core.paused);
    EXPECT_FALSE(core.cpu.jammed);
    EXPECT_EQ(lastColor(core), Core::GREEN);
}

TEST_F(Keyboard, ResetAndShiftResetPowerCycle) {
    // A reset moves the stack pointer down by three; power-on puts it back at $FD first.
    EXPECT_EQ(core.cpu.getS(), 0xFA);
    press(SDLK_r);
    EXPECT_EQ(core.cpu.getS(), 0xF7);
    EXPECT_EQ(core.cpu.getPC(), 0xC123);
    held.press(SDL_SCANCODE_RSHIFT);
    press(SDLK_r);
    EXPECT_EQ(core.cpu.getS(), 0xFA);
    held.release(SDL_SCANCODE_RSHIFT);
    held.press(SDL_SCANCODE_LSHIFT);
    core.cpu.jammed = true;
    press(SDLK_r);
    EXPECT_EQ(core.cpu.getS(), 0xFA);
    EXPECT_FALSE(core.cpu.jammed);
    EXPECT_TRUE(core.messages.empty());
}

TEST_F(Keyboard, HelpListsTheKeys) {
    press(SDLK_h);
    const std::vector<std::string> lines = texts(core);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Keybinds:");
    // Every key of the shortcut table, and the keys handled beside it, has a
    // line of its own that starts with the key's name.
    auto listed = [&lines](const std::string& name) {
        return std::any_of(lines.begin(), lines.end(), [&name](const std::string& line) {
            return line.compare(0, name.size() + 1, name + " ") == 0 || line.compare(0, name.size() + 1, name + ",") == 0 ||
                   line.compare(0, name.size() + 1, name + "/") == 0;
        });
    };
    // The help names two keys otherwise than SDL does.
    auto helpName = [](SDL_Keycode key) -> std::string {
        if (key == SDLK_ESCAPE) return "ESC";
        if (key == SDLK_EQUALS) return "+";
        return SDL_GetKeyName(key);
    };
    for (size_t i = 0; i < Core::SHORTCUT_COUNT; i++) {
        const SDL_Keycode key = Core::SHORTCUTS[i].key;
        // F7 shares F5's line ("F5/F7 - ..."), and Return counts with Alt, on F11's.
        const std::string name = key == SDLK_F7 ? "F5/F7" : helpName(key);
        EXPECT_TRUE(listed(name) || (key == SDLK_F7 && listed("F5"))) << name;
    }
    for (const char* name : {".", "Shift+R", "Backspace"}) EXPECT_TRUE(listed(name)) << name;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("Alt+Return") != std::string::npos; }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("0-9") != std::string::npos; }));
    // Then the keys that play the pad, the version, as --version prints it,
    // and last the machine that runs.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "S A Q W, arrows: the pad; B rebinds");
    const std::string& version = lines[lines.size() - 2];
    EXPECT_EQ(version.rfind(CommandLine::version() + " - ", 0), 0u) << version;
    EXPECT_NE(version.find("man lumavox"), std::string::npos) << version;
    EXPECT_EQ(Core::messageLines(version).size(), 1u) << version;
    EXPECT_EQ(lines.back(), "Machine: line");
    for (const Message& m : core.messages) {
        EXPECT_EQ(m.textColor, Core::YELLOW);
        EXPECT_EQ(m.timeToLive, 5000);
    }
    // After a rebinding the pad's line names the keys that play the pad now.
    core.messages.clear();
    core.keys[Core::A] = SDL_SCANCODE_X;
    core.keys[Core::LEFT] = SDL_SCANCODE_J;
    press(SDLK_h);
    const std::vector<std::string> rebound = texts(core);
    ASSERT_GE(rebound.size(), 3u);
    EXPECT_EQ(rebound[rebound.size() - 3], "X A Q W, Up Down J Right: the pad; B rebinds");
}

// The list's last line names the machine that runs, whichever was chosen.
TEST_F(Keyboard, HelpEndsWithTheMachine) {
    for (const auto& [model, line] : {std::pair{MachineModel::LINE, "Machine: line"},
                                      std::pair{MachineModel::FAITHFUL, "Machine: faithful"}}) {
        core.chooseModel(model);
        core.messages.clear();
        press(SDLK_h);
        EXPECT_EQ(texts(core).back(), line);
    }
}

// The list is the shortcut table's help, row by row, between its title and
// the pad's, the version's and the machine's lines; every row has its line but F7, which
// F5's names.
TEST_F(Keyboard, HelpIsTheShortcutTable) {
    press(SDLK_h);
    const std::vector<std::string> expected = {"Keybinds:",
                                               "R - Reset",
                                               "Shift+R - Power Cycle, then Reset",
                                               "ESC - Quit",
                                               "P - Pause/Unpause",
                                               "B - Rebind Controller Keys",
                                               "F - Advance Single Frame (when paused)",
                                               "K - Toggle CPU killed state",
                                               "G - Randomize 100 Bytes in Memory",
                                               ". - Sprint while held",
                                               "+ - Increase Emulation Speed",
                                               "- - Decrease Emulation Speed",
                                               "; - Command line mode",
                                               "H - Show this list",
                                               "F11, Alt+Return - Toggle Fullscreen",
                                               "F12 - Save Screenshot",
                                               "M - Toggle Sound",
                                               "F5/F7 - Save/Load State, 0-9 - Slot",
                                               "Backspace - Rewind while held",
                                               "V - Open/Close the PPU Viewer",
                                               "X - Turbo A while held",
                                               "Z - Turbo B while held",
                                               "S A Q W, arrows: the pad; B rebinds",
                                               CommandLine::version() + " - the manual: man lumavox",
                                               "Machine: line"};
    EXPECT_EQ(texts(core), expected);
    for (size_t i = 0; i < Core::SHORTCUT_COUNT; i++)
        EXPECT_EQ(Core::SHORTCUTS[i].help == nullptr, Core::SHORTCUTS[i].key == SDLK_F7) << i;
}

TEST_F(Keyboard, SprintLastsWhileThePeriodKeyIsHeld) {
    core.emulationSpeed = 2.0;
    press(SDLK_PERIOD);
    EXPECT_EQ(core.emulationSpeed, 99999.0);
    EXPECT_EQ(core.prevEmulationSpeed, 2.0);

    held.press(SDL_SCANCODE_PERIOD);
    core.processHeldKeys();
    EXPECT_EQ(core.lastKeyStates[0], 1);
    core.commandSpeedUp(1.1);  // changed during the sprint: discarded on release
    held.release(SDL_SCANCODE_PERIOD);
    core.processHeldKeys();
    EXPECT_EQ(core.emulationSpeed, 2.0);
    EXPECT_EQ(core.lastKeyStates[0], 0);
    core.processHeldKeys();
    EXPECT_EQ(core.emulationSpeed, 2.0);

    // A press and release that no pass sees leaves the sprint speed in force,
    // and the next sprint saves it.
    press(SDLK_PERIOD);
    core.processHeldKeys();
    EXPECT_EQ(core.emulationSpeed, 99999.0);
    press(SDLK_PERIOD);
    EXPECT_EQ(core.prevEmulationSpeed, 99999.0);
}

TEST_F(Keyboard, RebindCaptureTakesPadKeysAndRefusesActions) {
    // Keys that steer the emulator are refused, in red, and do nothing else.
    const uint16_t pc = core.cpu.getPC();
    for (SDL_Keycode key : {SDLK_b, SDLK_f, SDLK_g, SDLK_h, SDLK_k, SDLK_p, SDLK_r, SDLK_MINUS, SDLK_EQUALS,
                            SDLK_SEMICOLON, SDLK_F11, SDLK_F12}) {
        SCOPED_TRACE(SDL_GetKeyName(key));
        core.messages.clear();
        core.keyCapture.start();
        press(key);
        EXPECT_TRUE(core.keyCapture.waiting);
        EXPECT_EQ(core.keyCapture.scancode, -1);
        EXPECT_EQ(texts(core), std::vector<std::string>{std::string(SDL_GetKeyName(key)) +
                                                        " cannot be bound: it has an action"});
        EXPECT_EQ(lastColor(core), Core::RED);
    }
    EXPECT_FALSE(core.paused);
    EXPECT_FALSE(core.passFrame);
    EXPECT_FALSE(core.cpu.jammed);
    EXPECT_FALSE(core.consoleLine.isOpen());
    EXPECT_EQ(core.emulationSpeed, 1.0);
    EXPECT_EQ(core.cpu.getPC(), pc);

    // Alt+Return toggles fullscreen, so it is refused too.
    core.messages.clear();
    held.press(SDL_SCANCODE_LALT);
    press(SDLK_RETURN);
    EXPECT_EQ(texts(core), std::vector<std::string>{"Alt+Return cannot be bound: it has an action"});
    held.release(SDL_SCANCODE_LALT);

    // The player's keys, the period and keys without an action are taken,
    // and act on nothing: no sprint, sound switch, slot or state.
    core.messages.clear();
    for (SDL_Keycode key : {SDLK_j, SDLK_PERIOD, SDLK_m, SDLK_v, SDLK_1, SDLK_F5, SDLK_F7, SDLK_SPACE,
                            SDLK_RETURN, SDLK_BACKSPACE, SDLK_TAB, SDLK_LSHIFT, SDLK_UP}) {
        SCOPED_TRACE(SDL_GetKeyName(key));
        core.keyCapture.start();
        press(key);
        EXPECT_FALSE(core.keyCapture.waiting);
        EXPECT_EQ(core.keyCapture.scancode, SDL_GetScancodeFromKey(key));
    }
    EXPECT_TRUE(core.messages.empty());
    EXPECT_EQ(core.emulationSpeed, 1.0);
    EXPECT_EQ(core.stateSlot, 1);
    EXPECT_TRUE(core.sound.on);

    // Nothing is captured while no capture waits.
    press(SDLK_l);
    EXPECT_EQ(core.keyCapture.scancode, SDL_SCANCODE_UP);
}

TEST_F(Keyboard, EscapeQuitsDuringARebinding) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    core.keyCapture.start();
    EXPECT_EXIT(press(SDLK_ESCAPE), testing::ExitedWithCode(0), "");
}

// B through the event queue, with keys pressed faster than the waits serve
// them: the action keys among them are refused, the others bind the eight
// buttons in turn, and the machine is as it was.
TEST_F(Keyboard, ARebindingTakesKeysForThePadOnly) {
    const uint8_t stack = core.cpu.getS();
    pushKey(SDLK_b);
    for (SDL_Keycode key : {SDLK_k, SDLK_p, SDLK_j, SDLK_SEMICOLON, SDLK_r, SDLK_PERIOD, SDLK_m, SDLK_1,
                            SDLK_g, SDLK_i, SDLK_u, SDLK_o, SDLK_l})
        pushKey(key);
    core.handleWindowEvents();

    // The buttons are asked for in the pad's order: A, B, SELECT, START, UP, DOWN, LEFT, RIGHT.
    EXPECT_EQ(core.keys[Core::A], SDL_SCANCODE_J);
    EXPECT_EQ(core.keys[Core::B], SDL_SCANCODE_PERIOD);
    EXPECT_EQ(core.keys[Core::SELECT], SDL_SCANCODE_M);
    EXPECT_EQ(core.keys[Core::START], SDL_SCANCODE_1);
    EXPECT_EQ(core.keys[Core::UP], SDL_SCANCODE_I);
    EXPECT_EQ(core.keys[Core::DOWN], SDL_SCANCODE_U);
    EXPECT_EQ(core.keys[Core::LEFT], SDL_SCANCODE_O);
    EXPECT_EQ(core.keys[Core::RIGHT], SDL_SCANCODE_L);
    EXPECT_FALSE(core.keyCapture.waiting);

    const std::vector<std::string> shown = texts(core);
    auto said = [&shown](const std::string& text) {
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    };
    for (const char* text : {"K cannot be bound: it has an action", "P cannot be bound: it has an action",
                             "; cannot be bound: it has an action", "R cannot be bound: it has an action",
                             "G cannot be bound: it has an action", "Rebind complete"})
        EXPECT_TRUE(said(text)) << text;
    for (const char* text : {"CPU killed", "Emulation resumed.", "Emulation paused.", "Randomized!", "> "})
        EXPECT_FALSE(said(text)) << text;
    EXPECT_FALSE(core.cpu.jammed);
    EXPECT_FALSE(core.paused);
    EXPECT_EQ(core.cpu.getS(), stack);
    EXPECT_EQ(core.emulationSpeed, 1.0);
    EXPECT_EQ(core.stateSlot, 1);
}

TEST_F(Keyboard, MSaysWhenThereIsNoDeviceAndLeavesAPadKeyToThePad) {
    // No window, so no audio device: the sound cannot be turned on.
    press(SDLK_m);
    EXPECT_EQ(texts(core), std::vector<std::string>{"Sound off: no audio device"});
    EXPECT_EQ(lastColor(core), Core::YELLOW);
    EXPECT_TRUE(core.sound.on);
    EXPECT_FALSE(core.soundPlaying());

    // Once the key that carries M plays a pad button, it plays only that.
    core.messages.clear();
    core.keys[Core::LEFT] = SDL_SCANCODE_M;
    held.press(SDL_SCANCODE_M);
    core.handleKeyboardEvent(keyEvent(SDLK_m, SDL_KEYDOWN, 0, SDL_SCANCODE_M));
    EXPECT_TRUE(core.messages.empty());
    EXPECT_EQ(core.getControllerButtonState(), 0x40);
}

TEST_F(Keyboard, ConsoleLineEditing) {
    core.consoleLine.open("> ");
    core.addMessage("> ", Core::YELLOW, -1);
    core.keyCapture.waiting = true;

    // The characters come as typed text, Shift and the layout applied; the
    // key presses that carry them add nothing themselves.
    held.press(SDL_SCANCODE_LSHIFT);
    for (SDL_Keycode key : {SDLK_m, SDLK_y, SDLK_MINUS}) press(key);
    EXPECT_EQ(core.consoleLine.typed, "");
    for (const char* text : {"l", "oadrom ", "My_Game.NES", " ~/", "\xc3\xa9"})
        core.handleTextInputEvent(textEvent(text));
    EXPECT_EQ(core.consoleLine.typed, "loadrom My_Game.NES ~/\xc3\xa9");
    EXPECT_EQ(lastText(core), "> loadrom My_Game.NES ~/\xc3\xa9");

    // Keys that are no printable character add nothing, but refresh the prompt.
    core.messages.back().text = "stale";
    for (SDL_Keycode key : {SDLK_UP, SDLK_F1, SDLK_KP_5, SDLK_KP_ENTER, SDLK_TAB, SDLK_DELETE}) press(key);
    EXPECT_EQ(lastText(core), "> loadrom My_Game.NES ~/\xc3\xa9");

    // Backspace removes one character per press (all bytes of a UTF-8 one);
    // repeats and releases do nothing.
    press(SDLK_BACKSPACE);
    core.handleKeyboardEvent(keyEvent(SDLK_BACKSPACE, SDL_KEYDOWN, 1));
    core.handleKeyboardEvent(keyEvent(SDLK_BACKSPACE, SDL_KEYUP));
    EXPECT_EQ(core.consoleLine.typed, "loadrom My_Game.NES ~/");
    press(SDLK_BACKSPACE);
    EXPECT_EQ(core.consoleLine.typed, "loadrom My_Game.NES ~");

    // No shortcut acts and nothing is captured while a line is typed.
    EXPECT_TRUE(core.keyCapture.waiting);
    EXPECT_FALSE(core.paused);
    EXPECT_EQ(core.emulationSpeed, 1.0);
    EXPECT_EQ(core.messages.size(), 1u);

    press(SDLK_RETURN);
    EXPECT_FALSE(core.consoleLine.active);
    EXPECT_EQ(core.consoleLine.typed, "loadrom My_Game.NES ~");

    // Outside the console typed text is ignored.
    core.handleTextInputEvent(textEvent("p"));
    EXPECT_EQ(core.consoleLine.typed, "loadrom My_Game.NES ~");

    core.consoleLine.typed = "x";
    for (int i = 0; i < 3; i++) {
        core.consoleLine.active = true;
        press(SDLK_BACKSPACE);
    }
    EXPECT_EQ(core.consoleLine.typed, "");

    // Escape abandons the line instead of quitting.
    core.consoleLine.typed = "reset";
    press(SDLK_ESCAPE);
    EXPECT_FALSE(core.consoleLine.active);
    EXPECT_EQ(core.consoleLine.typed, "");
    EXPECT_EQ(lastText(core), "> ");
}

TEST_F(Keyboard, TheKeyThatOpensTheConsoleIsNoPartOfTheLine) {
    // The semicolon's character waits behind its key press, and what was
    // typed after it may be in the queue already: that is the line.
    SDL_Event text{};
    text.text = textEvent(";");
    SDL_PushEvent(&text);
    pushText("pause");
    pushKey(SDLK_RETURN);
    press(SDLK_SEMICOLON);
    EXPECT_TRUE(core.paused);
    EXPECT_EQ(lastText(core), "Emulation paused.");
    // The console leaves text input on.
    EXPECT_TRUE(SDL_IsTextInputActive());

    // Nothing else is dropped: a line that starts with the next key press.
    pushText("pause");
    pushKey(SDLK_RETURN);
    press(SDLK_SEMICOLON);
    EXPECT_FALSE(core.paused);

    // A line given nothing but the semicolon's character is empty.
    SDL_PushEvent(&text);
    pushKey(SDLK_RETURN);
    core.messages.clear();
    press(SDLK_SEMICOLON);
    EXPECT_TRUE(core.messages.empty());
}

TEST_F(Keyboard, PadByteFollowsTheKeyMap) {
    struct Case {
        SDL_Scancode key;
        uint8_t bit;
    };
    const Case cases[] = {
        {SDL_SCANCODE_S, 0x01},    {SDL_SCANCODE_A, 0x02},     {SDL_SCANCODE_Q, 0x04},
        {SDL_SCANCODE_W, 0x08},    {SDL_SCANCODE_UP, 0x10},    {SDL_SCANCODE_DOWN, 0x20},
        {SDL_SCANCODE_LEFT, 0x40}, {SDL_SCANCODE_RIGHT, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        held.press(c.key);
        EXPECT_EQ(core.getControllerButtonState(), c.bit);
        held.release(c.key);
    }
    EXPECT_EQ(core.getControllerButtonState(), 0);

    // Opposite directions are not filtered.
    held.press(SDL_SCANCODE_UP);
    held.press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(core.getControllerButtonState(), 0x30);
    held = HeldKeys{};

    // One key mapped to two buttons presses both; a key outside the state array presses nothing.
    core.keys[Core::A] = SDL_SCANCODE_J;
    core.keys[Core::START] = SDL_SCANCODE_J;
    core.keys[Core::B] = -1;
    core.keys[Core::SELECT] = SDL_NUM_SCANCODES;
    held.press(SDL_SCANCODE_J);
    EXPECT_EQ(core.getControllerButtonState(), 0x09);
}

TEST_F(Keyboard, ServicePassHandsThePadToPortOne) {
    held.press(SDL_SCANCODE_A);  // B button
    held.press(SDL_SCANCODE_RIGHT);
    core.handleWindowEvents();
    core.bus.write(0x4016, 1);
    core.bus.write(0x4016, 0);
    uint8_t bits = 0;
    for (int i = 0; i < 8; i++) bits |= static_cast<uint8_t>(core.bus.read(0x4016) << i);
    EXPECT_EQ(bits, 0x82);
    EXPECT_EQ(core.bus.read(0x4017), 0);
}

// The held turbo keys press A (X) and B (Z) by the number of the frame
// about to run: from frame 12, in a released half at every rate here, the
// 60 frames held (a second less 2 ms) give the rate's presses, each down
// for whole frames. A state loaded brings its frame number back, and with
// it the same presses.
TEST_F(Keyboard, TurboKeysPressAtTheRateByTheFrameAboutToRun) {
    auto port = [this] {
        core.bus.write(0x4016, 1);
        core.bus.write(0x4016, 0);
        uint8_t bits = 0;
        for (int i = 0; i < 8; i++) bits |= static_cast<uint8_t>((core.bus.read(0x4016) & 1) << i);
        return bits;
    };
    // The pad byte of each frame run, as the program reads it.
    auto play = [&](int frames) {
        std::vector<uint8_t> read;
        for (int f = 0; f < frames; f++) {
            core.handleWindowEvents();
            read.push_back(port());
            core.runFrame(core.pads[0], core.pads[1], 0);
        }
        return read;
    };
    auto presses = [](const std::vector<uint8_t>& read, uint8_t bit) {
        int count = 0;
        for (size_t f = 0; f < read.size(); f++)
            if ((read[f] & bit) && (f == 0 || !(read[f - 1] & bit))) count++;
        return count;
    };
    while (core.frameNumber() < 12) core.runFrame(0, 0, 0);
    ASSERT_EQ(core.frameNumber(), 12u);
    std::vector<uint8_t> frame12;
    core.saveState(frame12);

    const struct {
        SDL_Scancode key;
        uint8_t bit;
        const char* rate;  // the console's turbo; null for the rate at start
        int presses;
    } cases[] = {
        {SDL_SCANCODE_X, 0x01, nullptr, 15},
        {SDL_SCANCODE_Z, 0x02, nullptr, 15},
        {SDL_SCANCODE_X, 0x01, "30", 30},
        {SDL_SCANCODE_Z, 0x02, "5", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(SDL_GetScancodeName(c.key)) + " at " +
                     (c.rate ? c.rate : "the start's rate"));
        if (c.rate) core.parseCommand(std::string("turbo ") + c.rate);
        ASSERT_EQ(core.loadState(frame12), StateLoad::LOADED);
        held.press(c.key);
        const std::vector<uint8_t> read = play(60);
        held.release(c.key);
        EXPECT_EQ(presses(read, c.bit), c.presses);
        for (uint8_t bits : read) EXPECT_EQ(bits & ~c.bit, 0) << "the turbo key presses its button alone";
        // Played again from the same frame, the same presses.
        ASSERT_EQ(core.loadState(frame12), StateLoad::LOADED);
        held.press(c.key);
        EXPECT_EQ(play(60), read);
        held.release(c.key);
    }
    // Held with the pad's own A, turbo B presses beside it.
    core.parseCommand("turbo 15");
    ASSERT_EQ(core.loadState(frame12), StateLoad::LOADED);
    held.press(SDL_SCANCODE_S);
    held.press(SDL_SCANCODE_Z);
    const std::vector<uint8_t> both = play(60);
    EXPECT_EQ(presses(both, 0x02), 15);
    for (uint8_t bits : both) EXPECT_EQ(bits & 0x01, 0x01);
    held = HeldKeys{};

    // A rebinding that gives X to the pad's A makes it play A alone, held.
    core.keys[Core::A] = SDL_SCANCODE_X;
    held.press(SDL_SCANCODE_X);
    const std::vector<uint8_t> rebound = play(20);
    EXPECT_EQ(rebound, std::vector<uint8_t>(20, 0x01));
}

// The keys are read before each frame: F while the machine runs stops it at
// the frame on screen, and no further frame runs.
TEST_F(Keyboard, FrameAdvanceWhileRunningStopsAtTheFrameShown) {
    core.emulationSpeed = 99999.0;
    core.runIteration();
    const int start = core.ppu.getFrame();
    const uint16_t pc = core.cpu.getPC();
    pushKey(SDLK_f);
    pushKey(SDLK_f, SDL_KEYUP);
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start);
    EXPECT_EQ(core.cpu.getPC(), pc);
    EXPECT_TRUE(core.paused);
    EXPECT_FALSE(core.passFrame);
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start);
    // The next F runs exactly one frame.
    pushKey(SDLK_f);
    core.runIteration();
    core.runIteration();
    EXPECT_EQ(core.ppu.getFrame(), start + 1);
}

TEST_F(Keyboard, KeyWaitReturnsTheNextPlainKey) {
    // A release, a repeat and a shortcut come first: the shortcut is refused, the wait goes on.
    pushKey(SDLK_b, SDL_KEYUP);
    {
        SDL_Event repeat{};
        repeat.key = keyEvent(SDLK_j, SDL_KEYDOWN, 1);
        SDL_PushEvent(&repeat);
    }
    pushKey(SDLK_p);
    pushKey(SDLK_l);
    EXPECT_EQ(core.getScancodeOfSingleKey(), SDL_SCANCODE_L);
    EXPECT_FALSE(core.keyCapture.waiting);
    EXPECT_FALSE(core.paused);
    EXPECT_EQ(texts(core), std::vector<std::string>{"P cannot be bound: it has an action"});
}

TEST_F(Keyboard, NoConsoleOpensInsideAKeyWait) {
    pushKey(SDLK_SEMICOLON);
    pushKey(SDLK_m);
    EXPECT_EQ(core.getScancodeOfSingleKey(), SDL_SCANCODE_M);
    EXPECT_FALSE(core.consoleLine.isOpen());
    EXPECT_EQ(texts(core), std::vector<std::string>{"; cannot be bound: it has an action"});
}
