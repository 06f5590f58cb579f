// Gamepads through SDL's game-controller layer, with SDL's virtual
// joysticks standing in for real pads: plugged in, pressed and pulled out
// while the emulator's service passes run.

#include "desktop/gamepads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core.h"
#include "front_support.h"
#include "test_support.h"

using front_support::EventQueue;
using front_support::HeldKeys;
using front_support::texts;
using testing_support::romPath;

namespace {

// A pad in SDL's standard layout, plugged in for as long as it lives (or until unplug).
class VirtualPad {
public:
    // Attaching can fail, and the early return then leaves joystick null, so ok() reports the
    // failure and unplug() has nothing to do. A test must check ok() before it presses anything.
    explicit VirtualPad(const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return;
        isGameController = SDL_IsGameController(index);
        joystick = SDL_JoystickOpen(index);
        // The device index shifts as other pads come and go, while the instance ID stays with this
        // pad until it is detached. unplug() therefore searches by ID.
        id = SDL_JoystickGetDeviceInstanceID(index);
    }
    ~VirtualPad() { unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool ok() const { return joystick != nullptr && isGameController; }
    // SDL holds the new state back until its next joystick update, so a test calls service()
    // between a press and reading a port.
    void press(SDL_GameControllerButton button) { SDL_JoystickSetVirtualButton(joystick, button, 1); }
    void release(SDL_GameControllerButton button) { SDL_JoystickSetVirtualButton(joystick, button, 0); }
    // The value must fit SDL's signed 16-bit axis, -32768 to 32767; the cast would wrap anything
    // beyond that.
    void stick(SDL_GameControllerAxis axis, int value) {
        SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<int16_t>(value));
    }
    // Pulls the pad out, whatever it holds.
    void unplug() {
        // A test may unplug the pad itself and the destructor then calls this again; the null
        // handle makes the second call do nothing.
        if (!joystick) return;
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        // Devices are numbered afresh as pads come and go, so the current index is looked up here.
        // Instance IDs are unique, so at most one device matches.
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }

private:
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
    bool isGameController = false;
};

// A core with its keyboard state held by the test, a pad in port 1 as at
// start-up, an empty port 2, and the gamepad layer started.
class GamepadPlay : public ::testing::Test {
protected:
    // The core is given a pointer to the held keys, so later presses in a test reach it without
    // another call. Messages are cleared last, which lets tests compare the whole list from empty.
    GamepadPlay() : cart(romPath("reset_vector")) {
        core.setKeyboardState(held.state.data());
        core.enableWindow = false;
        core.connectCart(&cart);
        core.setController1(STANDARD);
        core.fullReset();
        core.messages.clear();
    }

    void SetUp() override {
        ASSERT_TRUE(queue.ok) << SDL_GetError();
        ASSERT_TRUE(core.gamepads.start()) << SDL_GetError();
        service();
    }

    void service() { core.handleWindowEvents(); }

    // The eight buttons a port shifts out after the game's strobe at $4016,
    // first button in bit 0.
    uint8_t port(int number) {
        const uint16_t address = number == 1 ? 0x4016 : 0x4017;
        // Writing 1 then 0 latches the buttons of both ports, so the strobe goes to $4016 even
        // when port 2 is read. Each call starts again at the first button: A and START held read
        // as 1,0,0,1,0,0,0,0, giving 0x09.
        core.bus.write(0x4016, 1);
        core.bus.write(0x4016, 0);
        uint8_t bits = 0;
        for (int i = 0; i < 8; i++) bits |= static_cast<uint8_t>((core.bus.read(address) & 1) << i);
        return bits;
    }

    // Members are built in this order and destroyed in reverse, so the queue outlives the core.
    // Pads are locals of the test bodies and are gone before any of these.
    EventQueue queue;
    HeldKeys held;
    Core core;
    Cart cart;
};

constexpr uint8_t A = 0x01, B = 0x02, SELECT = 0x04, START = 0x08, UP = 0x10, DOWN = 0x20, LEFT = 0x40,
                  RIGHT = 0x80;

}  // namespace

TEST_F(GamepadPlay, ButtonsFollowTheConsolesPad) {
    VirtualPad pad("Pad One");
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    service();
    EXPECT_EQ(texts(core), std::vector<std::string>{"Gamepad connected: Pad One"});
    EXPECT_EQ(core.messages.back().textColor, Core::YELLOW);

    struct Case {
        SDL_GameControllerButton button;
        uint8_t bit;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_B, A},
        {SDL_CONTROLLER_BUTTON_A, B},
        {SDL_CONTROLLER_BUTTON_BACK, SELECT},
        {SDL_CONTROLLER_BUTTON_START, START},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, RIGHT},
        // X and Y are turbo B and A (TurboButtonsPressByTheFrame).
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GameControllerGetStringForButton(c.button));
        pad.press(c.button);
        service();
        EXPECT_EQ(port(1), c.bit);
        pad.release(c.button);
        service();
        EXPECT_EQ(port(1), 0);
    }
    // One pad leaves port 2 empty.
    EXPECT_EQ(core.controller2.type, DISCONNECTED);
    EXPECT_EQ(port(2), 0);
}

TEST_F(GamepadPlay, TheStickSteersPastAThirdOfItsRange) {
    VirtualPad pad("Pad One");
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    struct Case {
        int x, y;
        uint8_t bits;
    };
    const int edge = Gamepads::STICK_DEAD_ZONE;
    // Positive Y is down. The axes are judged separately: in the last case 16000 passes the dead
    // zone and -9000 does not, so only RIGHT is set.
    const Case cases[] = {
        {0, 0, 0},
        {edge, -edge, 0},  // at the dead zone's edge: still nothing
        {-edge, edge, 0},
        {edge + 1, 0, RIGHT},
        {-edge - 1, 0, LEFT},
        {0, edge + 1, DOWN},
        {0, -edge - 1, UP},
        {32767, 32767, RIGHT | DOWN},
        {-32768, -32768, LEFT | UP},
        {16000, -9000, RIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        pad.stick(SDL_CONTROLLER_AXIS_LEFTX, c.x);
        pad.stick(SDL_CONTROLLER_AXIS_LEFTY, c.y);
        service();
        EXPECT_EQ(port(1), c.bits);
    }
    // The right stick steers nothing.
    pad.stick(SDL_CONTROLLER_AXIS_LEFTX, 0);
    // The last case left X at 16000, which would still read as RIGHT, so the left stick is centred
    // first.
    pad.stick(SDL_CONTROLLER_AXIS_LEFTY, 0);
    pad.stick(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    service();
    EXPECT_EQ(port(1), 0);
}

TEST_F(GamepadPlay, TheFirstPadPlaysWithTheKeyboard) {
    VirtualPad pad("Pad One");
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    held.press(SDL_SCANCODE_S);  // A
    pad.press(SDL_CONTROLLER_BUTTON_START);
    pad.press(SDL_CONTROLLER_BUTTON_B);  // A as well
    service();
    // Keyboard and pad are merged by OR, so A held on both still gives one bit: 0x01 | 0x08 =
    // 0x09.
    EXPECT_EQ(port(1), A | START);
    pad.release(SDL_CONTROLLER_BUTTON_B);
    service();
    EXPECT_EQ(port(1), A | START);  // still held on the keyboard
    held.release(SDL_SCANCODE_S);
    service();
    EXPECT_EQ(port(1), START);
}

TEST_F(GamepadPlay, ASecondPadIsTheSecondPlayer) {
    VirtualPad one("Pad One");
    ASSERT_TRUE(one.ok()) << SDL_GetError();
    service();
    EXPECT_EQ(core.controller2.type, DISCONNECTED);
    VirtualPad two("Pad Two");
    ASSERT_TRUE(two.ok()) << SDL_GetError();
    service();
    EXPECT_EQ(core.controller2.type, STANDARD);

    one.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    two.press(SDL_CONTROLLER_BUTTON_A);
    two.stick(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    held.press(SDL_SCANCODE_W);  // the keyboard plays port 1 only
    service();
    EXPECT_EQ(port(1), LEFT | START);
    // Button and stick of the same pad combine too: 0x02 | 0x10 = 0x12.
    EXPECT_EQ(port(2), B | UP);

    // Pulled out with its buttons held: port 2 is empty again.
    two.unplug();
    service();
    EXPECT_EQ(core.controller2.type, DISCONNECTED);
    EXPECT_EQ(port(2), 0);
    EXPECT_EQ(port(1), LEFT | START);
    EXPECT_EQ(texts(core),
              (std::vector<std::string>{"Gamepad connected: Pad One", "Gamepad connected: Pad Two",
                                        "Gamepad disconnected: Pad Two"}));
    for (const Message& m : core.messages) EXPECT_EQ(m.textColor, Core::YELLOW);
}

// The upper face button is turbo A, the left one turbo B, on each pad's
// own port: held for 60 frames from frame 12 (a released half), each
// presses its button 15 times, beside what the pad holds otherwise.
TEST_F(GamepadPlay, TurboButtonsPressByTheFrame) {
    VirtualPad one("Pad One");
    VirtualPad two("Pad Two");
    ASSERT_TRUE(one.ok() && two.ok()) << SDL_GetError();
    service();
    while (core.frameNumber() < 12) core.runFrame(0, 0, 0);
    one.press(SDL_CONTROLLER_BUTTON_Y);
    one.press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    two.press(SDL_CONTROLLER_BUTTON_X);
    int presses[2] = {0, 0};
    uint8_t before[2] = {0, 0};
    for (int f = 0; f < 60; f++) {
        service();
        const uint8_t now[2] = {port(1), port(2)};
        EXPECT_EQ(now[0] & ~A, RIGHT) << "frame " << f;
        EXPECT_EQ(now[1] & ~B, 0) << "frame " << f;
        if ((now[0] & A) && !(before[0] & A)) presses[0]++;
        if ((now[1] & B) && !(before[1] & B)) presses[1]++;
        before[0] = now[0];
        before[1] = now[1];
        core.runFrame(core.pads[0], core.pads[1], 0);
    }
    EXPECT_EQ(presses[0], 15);
    EXPECT_EQ(presses[1], 15);
}

TEST_F(GamepadPlay, APadPulledOutWithAButtonHeldReleasesIt) {
    VirtualPad pad("Pad One");
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    // The buttons go down before any service pass has seen the pad, so one pass must both connect
    // it and pick up what it holds.
    pad.press(SDL_CONTROLLER_BUTTON_B);
    pad.press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    service();
    EXPECT_EQ(port(1), A | RIGHT);
    pad.unplug();
    service();
    EXPECT_EQ(port(1), 0);
    EXPECT_EQ(texts(core).back(), "Gamepad disconnected: Pad One");
}

TEST_F(GamepadPlay, APadBeyondTwoWaitsForAFreePort) {
    VirtualPad one("Pad One");
    VirtualPad two("Pad Two");
    VirtualPad three("Pad Three");
    ASSERT_TRUE(one.ok() && two.ok() && three.ok()) << SDL_GetError();
    service();
    // START stays down from here on. While the pad waits it reaches neither port, and once it gets
    // port 1 the held button counts without a fresh press.
    three.press(SDL_CONTROLLER_BUTTON_START);
    service();
    EXPECT_EQ(port(1), 0);
    EXPECT_EQ(port(2), 0);

    // The first player leaves: the waiting pad takes port 1, and the second
    // player keeps port 2.
    two.press(SDL_CONTROLLER_BUTTON_BACK);
    one.unplug();
    service();
    EXPECT_EQ(port(1), START);
    EXPECT_EQ(port(2), SELECT);
    EXPECT_EQ(core.controller2.type, STANDARD);
    // Three connections and one disconnection account for all four messages, so the change of port
    // adds none.
    EXPECT_EQ(texts(core).size(), 4u);
}
