// Lua scripts that drive a game: the lumavox table, the callbacks, the sandbox and the limits.
#include "script/script_engine.h"

#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <optional>
#include <ostream>
#include <vector>

#include "composite.h"
#include "session/movie.h"
#include "ui/font.h"

// Lua is a C library: its errors unwind by longjmp, which runs no C++
// destructor. So every function Lua calls here raises its errors only where
// no object with a destructor is alive: the work that needs one is done in
// a helper that has returned, leaving the message on Lua's stack.
struct ScriptApi {
    // Instructions between two looks of the count hook.
    static constexpr int HOOK_STEP = 1000;
    // Arguments are checked as lua_Integer against these limits before they are narrowed to
    // uint16_t or uint8_t, so $10000 or 256 is refused with a message instead of wrapping to 0.
    static constexpr lua_Integer LAST_ADDRESS = 0xFFFF;
    static constexpr lua_Integer LAST_PPU_ADDRESS = 0x3FFF;
    static constexpr lua_Integer LAST_BYTE = 0xFF;
    static constexpr lua_Integer LAST_STATUS = 255;
    static constexpr uint32_t WHITE = 0xFFFFFF;

    // The error object of lumavox.stop: its address, which no script can make.
    static char stopToken;

    // Lua copies the main state's extra space into each coroutine it creates, so the pointer the
    // constructor stores is found from whichever thread makes the call.
    static ScriptEngine& engine(lua_State* lua) {
        return **static_cast<ScriptEngine**>(lua_getextraspace(lua));
    }

    // Raises the error that halted the script again (pcall and coroutines
    // must not let a script go on past a stop or a limit).
    static int raiseHalt(lua_State* lua) {
        // An empty error means the script asked to stop, so the token is raised instead of a
        // message. Nothing compares the token later: run(), call() and driveFrame() look at halted
        // and leave the recorded outcome alone.
        ScriptEngine& self = engine(lua);
        if (self.outcome.error.empty())
            lua_pushlightuserdata(lua, &stopToken);
        else
            lua_pushstring(lua, self.outcome.error.c_str());
        return lua_error(lua);
    }

    // Spends the instruction budget in steps of HOOK_STEP. With a limit of 2500 the looks leave
    // 1500, 500 and -500, so the script is stopped after about 3000 instructions. A remainder of
    // exactly 0 still goes on to the next look.
    static void countHook(lua_State* lua, lua_Debug*) {
        ScriptEngine& self = engine(lua);
        // Halted and yet running means the script caught the error somewhere: it is raised again
        // at each look until the chunk unwinds.
        if (self.halted) raiseHalt(lua);
        self.instructionsLeft -= HOOK_STEP;
        if (self.instructionsLeft >= 0) return;
        // Level 0 is the interrupted Lua function itself. The argument checks below use level 1,
        // because there level 0 is the C function and the script's line belongs to its caller.
        luaL_where(lua, 0);
        lua_pushfstring(lua,
                        "the script ran %d Lua instructions without a frame (a loop that never ends?): "
                        "stopped",
                        static_cast<int>(self.settings.instructionLimit));
        lua_concat(lua, 2);
        // The halt is recorded before the error is raised, so a pcall that catches the error
        // already finds halted set. The message is copied into the outcome and also stays on the
        // stack as the error object.
        self.halt(ScriptEngine::ERROR_STATUS, lua_tostring(lua, -1));
        lua_error(lua);
    }

    // An integer argument from least to most; false, with the message pushed, when it is none.
    static bool integerArg(lua_State* lua, int index, lua_Integer least, lua_Integer most, lua_Integer& value,
                           const char* what) {
        // lua_tointegerx also takes a float with a whole value, such as 3.0, and a string that
        // reads as a number. 3.5 leaves isInteger at 0 and is refused.
        int isInteger = 0;
        value = lua_tointegerx(lua, index, &isInteger);
        if (isInteger && value >= least && value <= most) return true;
        luaL_where(lua, 1);
        lua_pushfstring(lua, "bad argument #%d (%s expected, got %s)", index, what,
                        luaL_typename(lua, index));
        lua_concat(lua, 2);
        return false;
    }

    // Whatever label() needs built from the text is gone when this returns. The optional number
    // handed back has no destructor to run, so callers may raise an error while they hold it.
    static std::optional<uint16_t> findLabel(lua_State* lua, int index) {
        return engine(lua).machine.label(lua_tostring(lua, index));
    }

    // An address: a number $0000-$FFFF, or a label of the program's debug file.
    static bool addressArg(lua_State* lua, int index, uint16_t& address) {
        // The exact type is tested, since Lua's looser string test accepts numbers too. A string
        // of digits is therefore looked up as a label and never read as an address.
        if (lua_type(lua, index) == LUA_TSTRING) {
            if (const std::optional<uint16_t> found = findLabel(lua, index)) {
                address = *found;
                return true;
            }
            luaL_where(lua, 1);
            lua_pushfstring(lua, "unknown label: %s", lua_tostring(lua, index));
            lua_concat(lua, 2);
            return false;
        }
        lua_Integer value = 0;
        if (!integerArg(lua, index, 0, LAST_ADDRESS, value, "an address $0000-$FFFF or a label"))
            return false;
        address = static_cast<uint16_t>(value);
        return true;
    }

    static bool byteArg(lua_State* lua, int index, uint8_t& byte) {
        lua_Integer value = 0;
        if (!integerArg(lua, index, 0, LAST_BYTE, value, "a byte 0-255")) return false;
        byte = static_cast<uint8_t>(value);
        return true;
    }

    // Raises the message a helper left on the stack.
    static int fail(lua_State* lua) { return lua_error(lua); }

    static int frame(lua_State* lua) {
        ScriptEngine& self = engine(lua);
        // A callback already runs in the middle of runFrame() or at its end: another frame started
        // from there would enter the machine again before the first call had returned.
        if (self.inCallback) return luaL_error(lua, "lumavox.frame() cannot run inside a callback");
        if (self.halted) return raiseHalt(lua);
        // In the window the frame is the window's: the chunk waits for it.
        if (self.driven) {
            // A yield goes to whoever resumed the coroutine. From a coroutine of the script's own
            // that would be the script, and driveFrame() would never learn that a frame was
            // wanted.
            if (lua != self.chunk)
                return luaL_error(lua,
                                  "lumavox.frame() runs in the script's own chunk here, "
                                  "not in a coroutine of its own");
            return lua_yield(lua, 0);
        }
        // Without a window, runFrame() returns false only after a halt, so there is always an
        // outcome for raiseHalt() to raise.
        if (!self.runFrame()) return raiseHalt(lua);
        // The callbacks of the frame spent the same counter, so the chunk goes on with a full
        // budget. The limit thus applies between two frames and not to the whole script.
        self.instructionsLeft = self.settings.instructionLimit;
        return 0;
    }

    // An empty string is accepted here as no buttons, without asking parsePadButtons. The
    // std::string made for the parser is destroyed on return, before pad() may raise its error.
    static bool parseButtons(lua_State* lua, int index, uint8_t& buttons) {
        size_t length = 0;
        const char* text = lua_tolstring(lua, index, &length);
        buttons = 0;
        return text && (length == 0 || parsePadButtons(std::string(text, length), buttons));
    }

    static int pad(lua_State* lua) {
        lua_Integer port = 0;
        if (!integerArg(lua, 1, 1, 2, port, "a port 1 or 2")) return fail(lua);
        uint8_t buttons = 0;
        if (lua_type(lua, 2) != LUA_TSTRING || !parseButtons(lua, 2, buttons))
            return luaL_error(lua,
                              "bad argument #2 (buttons joined by '+' from a, b, select, start, up, down, "
                              "left, right, or \"\" for none)");
        // The machine is touched only after both arguments have passed, so a bad call does not
        // plug in the second pad. A good call for port 2 plugs it in even when no button is named.
        ScriptEngine& self = engine(lua);
        if (port == 2) self.machine.plugPad2();
        // Ports 1 and 2 are entries 0 and 1 of pads, which runFrame() hands to the machine.
        self.pads[port - 1] = buttons;
        return 0;
    }

    static int read(lua_State* lua) {
        uint16_t address = 0;
        if (!addressArg(lua, 1, address)) return fail(lua);
        lua_pushinteger(lua, engine(lua).machine.read(address));
        return 1;
    }

    static int write(lua_State* lua) {
        uint16_t address = 0;
        uint8_t value = 0;
        if (!addressArg(lua, 1, address) || !byteArg(lua, 2, value)) return fail(lua);
        engine(lua).machine.write(address, value);
        return 0;
    }

    static int ppuread(lua_State* lua) {
        uint16_t address = 0;
        // The general check lets labels and anything up to $FFFF through; the tighter picture unit
        // limit comes after it, so a label above $3FFF is refused as well.
        if (!addressArg(lua, 1, address)) return fail(lua);
        if (address > LAST_PPU_ADDRESS)
            return luaL_error(lua, "bad argument #1 (a picture unit address $0000-$3FFF)");
        lua_pushinteger(lua, engine(lua).machine.ppuRead(address));
        return 1;
    }

    static int oam(lua_State* lua) {
        uint8_t index = 0;
        if (!byteArg(lua, 1, index)) return fail(lua);
        lua_pushinteger(lua, engine(lua).machine.oam(index));
        return 1;
    }

    // Expects the table on top of the stack. The pushed value moves it to -2, and lua_setfield
    // pops the value, so calls can follow one another.
    static void field(lua_State* lua, const char* name, lua_Integer value) {
        lua_pushinteger(lua, value);
        lua_setfield(lua, -2, name);
    }

    // The table is a snapshot: it does not follow the machine, and changing its fields changes no
    // register.
    static int cpu(lua_State* lua) {
        const ScriptMachine::Registers r = engine(lua).machine.registers();
        lua_createtable(lua, 0, 7);
        field(lua, "a", r.a);
        field(lua, "x", r.x);
        field(lua, "y", r.y);
        field(lua, "p", r.p);
        field(lua, "s", r.s);
        field(lua, "pc", r.pc);
        field(lua, "cycles", r.cycles);
        return 1;
    }

    static int ppu(lua_State* lua) {
        const ScriptMachine::Beam beam = engine(lua).machine.beam();
        lua_createtable(lua, 0, 3);
        field(lua, "line", beam.line);
        field(lua, "dot", beam.dot);
        field(lua, "frame", beam.frame);
        return 1;
    }

    // The function argument at index: a reference to it, or -1 for nil.
    static bool functionArg(lua_State* lua, int index, int& function) {
        // A missing argument counts as nil, so onframe() with nothing in the brackets clears the
        // callback.
        if (lua_isnoneornil(lua, index)) {
            function = -1;
            return true;
        }
        if (lua_type(lua, index) != LUA_TFUNCTION) {
            luaL_where(lua, 1);
            lua_pushfstring(lua, "bad argument #%d (a function or nil expected, got %s)", index,
                            luaL_typename(lua, index));
            lua_concat(lua, 2);
            return false;
        }
        // Zero says only that there is a function. The callers make the registry reference
        // themselves, after all their arguments have been checked, so a refused call leaves no
        // reference behind.
        function = 0;
        return true;
    }

    static int onframe(lua_State* lua) {
        int function = 0;
        if (!functionArg(lua, 1, function)) return fail(lua);
        ScriptEngine& self = engine(lua);
        // luaL_unref ignores negative references, so the -1 of an unset callback needs no test.
        luaL_unref(lua, LUA_REGISTRYINDEX, self.frameCallback);
        // luaL_ref takes the value on top of the stack: extra arguments are dropped first so that
        // this is the function.
        lua_settop(lua, 1);
        self.frameCallback = function < 0 ? -1 : luaL_ref(lua, LUA_REGISTRYINDEX);
        return 0;
    }

    // onexec(addr, fn), and onread/onwrite(addr[, last], fn).
    static int watch(lua_State* lua, Debugger::Kind kind, bool range) {
        uint16_t first = 0;
        uint16_t last = 0;
        // The number of arguments picks the form: onread(0x300, fn) watches one address,
        // onread(0x300, 0x3FF, fn) watches 256. A nil given as third argument still counts, so the
        // ranged form can clear a range too.
        const bool ranged = range && lua_gettop(lua) >= 3;
        const int functionIndex = ranged ? 3 : 2;
        int function = 0;
        // Checking stops at the first bad argument, which leaves its message on top of the stack
        // for fail().
        if (!addressArg(lua, 1, first) || (ranged && !addressArg(lua, 2, last)) ||
            !functionArg(lua, functionIndex, function))
            return fail(lua);
        if (!ranged) last = first;
        if (last < first) return luaL_error(lua, "bad argument #2 (the last address comes before the first)");
        ScriptEngine& self = engine(lua);
        // The counter is wider than an address: a uint16_t would wrap from $FFFF to 0 and the loop
        // would never end when last is $FFFF.
        for (unsigned address = first; address <= last; address++) {
            int reference = -1;
            if (function >= 0) {
                // Each address gets a reference of its own to the same function. setWatch()
                // releases them one address at a time, so with a shared one, clearing $0300 would
                // take the function away from $0301 as well.
                lua_pushvalue(lua, functionIndex);
                reference = luaL_ref(lua, LUA_REGISTRYINDEX);
            }
            self.setWatch(kind, static_cast<uint16_t>(address), reference);
        }
        return 0;
    }
    // An execution callback is a BREAK point and a write callback a WATCH point. runFrame() maps
    // the debugger's stops back by the same pairing, so the two places must change together.
    static int onexec(lua_State* lua) { return watch(lua, Debugger::Kind::BREAK, false); }
    static int onread(lua_State* lua) { return watch(lua, Debugger::Kind::READ, true); }
    static int onwrite(lua_State* lua) { return watch(lua, Debugger::Kind::WATCH, true); }

    static int reset(lua_State* lua) {
        engine(lua).machine.reset();
        return 0;
    }

    static int power(lua_State* lua) {
        engine(lua).machine.power();
        return 0;
    }

    // A helper of its own so that any object made from the code's text is destroyed before cheat()
    // raises its error.
    static bool addCheat(lua_State* lua) { return engine(lua).machine.addCheat(lua_tostring(lua, 1)); }

    static int cheat(lua_State* lua) {
        // The type is tested first, so addCheat() always has a string. For the message
        // luaL_tolstring turns any value into text, so cheat(nil) is reported as nil.
        if (lua_type(lua, 1) != LUA_TSTRING || !addCheat(lua))
            return luaL_error(lua,
                              "not a cheat code: %s (six or eight letters, or ADDR=VALUE[?COMPARE] in hex)",
                              luaL_tolstring(lua, 1, nullptr));
        return 0;
    }

    // The state becomes an ordinary Lua string. It is pushed with its length, because a state may
    // hold zero bytes, and Lua keeps its own copy after the vector is gone.
    static void pushState(lua_State* lua) {
        std::vector<uint8_t> state;
        engine(lua).machine.saveState(state);
        lua_pushlstring(lua, reinterpret_cast<const char*>(state.data()), state.size());
    }

    static int savestate(lua_State* lua) {
        pushState(lua);
        return 1;
    }

    // loadstate() has already checked that argument 1 is a string, so data is not null. The length
    // is passed on so that zero bytes do not cut the state short.
    static bool loadState(lua_State* lua) {
        size_t length = 0;
        const char* data = lua_tolstring(lua, 1, &length);
        return engine(lua).machine.loadState(std::string(data, length));
    }

    static int loadstate(lua_State* lua) {
        if (lua_type(lua, 1) != LUA_TSTRING)
            return luaL_error(lua, "bad argument #1 (a state from lumavox.savestate expected)");
        if (!loadState(lua))
            return luaL_error(lua, "the state does not load: not a whole state of this game");
        return 0;
    }

    static void pushHash(lua_State* lua) { lua_pushstring(lua, engine(lua).machine.hash().c_str()); }

    static int hash(lua_State* lua) {
        pushHash(lua);
        return 1;
    }

    // Without I/O allowed, a screenshot is a .png file in the current
    // folder or below it: a script cannot write over the files it should
    // not touch.
    static bool screenshotAllowed(const char* path) {
        const std::string name = path;
        // The size test refuses a bare ".png" and also guarantees that there is a first character
        // to look at. The ending is compared exactly, so ".PNG" is refused.
        const bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
        if (!png || name[0] == '/') return false;
        // Goes through the pieces between slashes. "shots/../a.png" gives "shots" and then "..",
        // and is refused; "a..b.png" is one piece and passes. After the last piece end is the
        // size, so start goes one past it and the loop ends.
        for (size_t start = 0; start <= name.size();) {
            const size_t end = std::min(name.find('/', start), name.size());
            if (name.compare(start, end - start, "..") == 0) return false;
            start = end + 1;
        }
        return true;
    }

    // False, with the message pushed, when the file is not written.
    static bool saveScreenshot(lua_State* lua, const char* path) {
        // The error text is copied onto Lua's stack, so the std::string is destroyed before the
        // caller raises anything.
        ScriptEngine& self = engine(lua);
        const std::string error = self.machine.screenshot(path);
        if (error.empty()) return true;
        lua_pushstring(lua, error.c_str());
        return false;
    }

    static int screenshot(lua_State* lua) {
        const char* path = lua_tostring(lua, 1);
        if (lua_type(lua, 1) != LUA_TSTRING) return luaL_error(lua, "bad argument #1 (a file name expected)");
        const ScriptEngine& self = engine(lua);
        // This setting comes before the I/O one: with screenshots off, allowIo does not bring them
        // back.
        if (!self.settings.screenshots) return luaL_error(lua, "lumavox.screenshot is off here");
        if (!self.settings.allowIo && !screenshotAllowed(path))
            return luaL_error(lua,
                              "lumavox.screenshot writes a .png file in the current folder or below it "
                              "unless --script-allow-io is given, not %s",
                              path);
        if (!saveScreenshot(lua, path))
            return luaL_error(lua, "cannot write %s: %s", path, lua_tostring(lua, -1));
        return 0;
    }

    static int label(lua_State* lua) {
        if (lua_type(lua, 1) != LUA_TSTRING)
            return luaL_error(lua, "bad argument #1 (a label's name expected)");
        // An unknown name gives nil here, while addressArg() raises an error for it, so a script
        // can use this to ask whether a label exists.
        if (const std::optional<uint16_t> found = findLabel(lua, 1))
            lua_pushinteger(lua, *found);
        else
            lua_pushnil(lua);
        return 1;
    }

    static int stop(lua_State* lua) {
        lua_Integer code = 0;
        // Without an argument the exit status is 0.
        if (!lua_isnoneornil(lua, 1) && !integerArg(lua, 1, 0, LAST_STATUS, code, "an exit status 0-255"))
            return fail(lua);
        ScriptEngine& self = engine(lua);
        // Halting comes before raising, so guarded() and countHook() go on raising if the script
        // catches the error. The empty text is what tells a requested stop from a failure.
        self.halt(static_cast<int>(code), "");
        return raiseHalt(lua);
    }

    // A colour 0xRRGGBB, drawn opaque.
    static bool colourArg(lua_State* lua, int index, uint32_t fallback, uint32_t& colour) {
        constexpr lua_Integer LAST_COLOUR = 0xFFFFFF;
        constexpr uint32_t OPAQUE = 0xFF000000;
        lua_Integer value = fallback;
        if (!lua_isnoneornil(lua, index) &&
            !integerArg(lua, index, 0, LAST_COLOUR, value, "a colour 0xRRGGBB"))
            return false;
        // The overlay is cleared to 0, so the opaque bits also keep a drawn black, 0xFF000000,
        // apart from a pixel that was never drawn.
        colour = OPAQUE | static_cast<uint32_t>(value);
        return true;
    }

    static bool coordinateArg(lua_State* lua, int index, int& value) {
        // Places outside the picture are allowed and clipped later. The bound keeps sums such as x
        // + width within int: at most 65536 + 65536 = 131072.
        constexpr lua_Integer FAR = 1 << 16;
        lua_Integer number = 0;
        if (!integerArg(lua, index, -FAR, FAR, number, "a whole number of pixels")) return false;
        value = static_cast<int>(number);
        return true;
    }

    static void plot(ScriptEngine& self, int x, int y, uint32_t colour) {
        // The overlay is empty when the settings ask for none: the drawing functions still check
        // their arguments, but draw nothing.
        if (self.overlay.empty() || x < 0 || y < 0 || x >= Composite::WIDTH || y >= Composite::HEIGHT) return;
        self.overlay[static_cast<size_t>(y) * Composite::WIDTH + x] = colour;
    }

    static int pixel(lua_State* lua) {
        int x = 0;
        int y = 0;
        uint32_t colour = 0;
        if (!coordinateArg(lua, 1, x) || !coordinateArg(lua, 2, y) || !colourArg(lua, 3, WHITE, colour))
            return fail(lua);
        plot(engine(lua), x, y, colour);
        return 0;
    }

    static int rect(lua_State* lua) {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        uint32_t colour = 0;
        if (!coordinateArg(lua, 1, x) || !coordinateArg(lua, 2, y) || !coordinateArg(lua, 3, width) ||
            !coordinateArg(lua, 4, height) || !colourArg(lua, 5, WHITE, colour))
            return fail(lua);
        ScriptEngine& self = engine(lua);
        // Clipping happens in the loop bounds, so a huge rectangle costs no more than the picture.
        // x = -10 with width 20 fills columns 0 to 9; a zero or negative size runs no step.
        for (int row = std::max(y, 0); row < std::min(y + height, Composite::HEIGHT); row++)
            for (int column = std::max(x, 0); column < std::min(x + width, Composite::WIDTH); column++)
                plot(self, column, row, colour);
        return 0;
    }

    // Text in the overlay's font, a cell of 6 x 8 pixels a character; '\n' starts a line below.
    static int text(lua_State* lua) {
        int x = 0;
        int y = 0;
        uint32_t colour = 0;
        if (!coordinateArg(lua, 1, x) || !coordinateArg(lua, 2, y) || !colourArg(lua, 4, WHITE, colour))
            return fail(lua);
        size_t length = 0;
        // Any value is accepted and drawn as its text. The string stays on the stack, which keeps
        // characters valid through the loop.
        const char* characters = luaL_tolstring(lua, 3, &length);
        ScriptEngine& self = engine(lua);
        int left = x;
        for (size_t i = 0; i < length; i++) {
            const unsigned char code = static_cast<unsigned char>(characters[i]);
            if (code == '\n') {
                x = left;
                y += FONT_CELL_HEIGHT;
                continue;
            }
            // The last glyph stands in for every code the font lacks. Were the first code 32 and
            // the count 96, codes 32 to 126 would give glyphs 0 to 94 and everything else glyph
            // 95.
            const int glyph = code >= FONT_FIRST_CODE && code < FONT_FIRST_CODE + FONT_GLYPH_COUNT - 1
                                  ? code - FONT_FIRST_CODE
                                  : FONT_GLYPH_COUNT - 1;
            // The highest bit of a row is its leftmost pixel. Only set bits are plotted, so what
            // lies behind the letters stays.
            for (int row = 0; row < FONT_CELL_HEIGHT; row++)
                for (int column = 0; column < FONT_CELL_WIDTH; column++)
                    if (font6x8[glyph][row] & (0x80 >> column)) plot(self, x + column, y + row, colour);
            x += FONT_CELL_WIDTH;
        }
        return 0;
    }

    // luaL_tolstring pushes the text it makes. It is popped once written, so the callers' argument
    // indexes hold and the stack does not grow. Writing by length keeps zero bytes.
    static void writeText(lua_State* lua, int index) {
        size_t length = 0;
        const char* text = luaL_tolstring(lua, index, &length);
        engine(lua).out.write(text, static_cast<std::streamsize>(length));
        lua_pop(lua, 1);
    }

    // print and io.write, to the engine's output.
    static int print(lua_State* lua) {
        const int count = lua_gettop(lua);
        for (int i = 1; i <= count; i++) {
            if (i > 1) engine(lua).out.put('\t');
            writeText(lua, i);
        }
        engine(lua).out.put('\n');
        return 0;
    }

    // Arguments are written as they are checked, so those before a bad one have already gone out
    // when the error is raised. Nothing is returned, so calls cannot be chained on the result.
    static int ioWrite(lua_State* lua) {
        const int count = lua_gettop(lua);
        for (int i = 1; i <= count; i++) {
            if (lua_type(lua, i) != LUA_TSTRING && lua_type(lua, i) != LUA_TNUMBER)
                return luaL_error(lua, "bad argument #%d to 'write' (string expected, got %s)", i,
                                  luaL_typename(lua, i));
            writeText(lua, i);
        }
        return 0;
    }

    // What the sandbox leaves out answers with why.
    static int refused(lua_State* lua) {
        return luaL_error(
            lua, "%s is off: a script touches no files or processes unless --script-allow-io is given",
            lua_tostring(lua, lua_upvalueindex(1)));
    }

    // load, for text chunks only (a compiled chunk could break the machine's memory).
    static int loadText(lua_State* lua) {
        lua_settop(lua, 4);
        // The third argument of load is the mode. It is overwritten whatever the script gave, so
        // asking for "b" changes nothing.
        lua_pushstring(lua, "t");
        lua_replace(lua, 3);
        lua_pushvalue(lua, lua_upvalueindex(1));
        lua_insert(lua, 1);
        lua_call(lua, 4, LUA_MULTRET);
        return lua_gettop(lua);
    }

    // pcall, xpcall and coroutine.resume, which would catch a stop or a
    // limit: the original called, then the halt raised again.
    static int guarded(lua_State* lua) {
        // The original goes beneath its arguments: for pcall(f, 1, 2) the stack becomes pcall, f,
        // 1, 2, and three arguments are passed.
        lua_pushvalue(lua, lua_upvalueindex(1));
        lua_insert(lua, 1);
        lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
        if (engine(lua).halted) return raiseHalt(lua);
        return lua_gettop(lua);
    }
};

char ScriptApi::stopToken = 0;

namespace {

// The names are those a script sees in the lumavox table. The pair of null pointers marks the end
// for luaL_newlib, so new entries go before it.
constexpr luaL_Reg API[] = {
    {"frame", ScriptApi::frame},
    {"pad", ScriptApi::pad},
    {"read", ScriptApi::read},
    {"write", ScriptApi::write},
    {"ppuread", ScriptApi::ppuread},
    {"oam", ScriptApi::oam},
    {"cpu", ScriptApi::cpu},
    {"ppu", ScriptApi::ppu},
    {"onframe", ScriptApi::onframe},
    {"onexec", ScriptApi::onexec},
    {"onread", ScriptApi::onread},
    {"onwrite", ScriptApi::onwrite},
    {"reset", ScriptApi::reset},
    {"power", ScriptApi::power},
    {"cheat", ScriptApi::cheat},
    {"savestate", ScriptApi::savestate},
    {"loadstate", ScriptApi::loadstate},
    {"hash", ScriptApi::hash},
    {"screenshot", ScriptApi::screenshot},
    {"label", ScriptApi::label},
    {"stop", ScriptApi::stop},
    {"text", ScriptApi::text},
    {"rect", ScriptApi::rect},
    {"pixel", ScriptApi::pixel},
    {nullptr, nullptr},
};

// The libraries of a sandboxed script: no io, os, package or debug.
constexpr luaL_Reg SAFE_LIBRARIES[] = {
    {LUA_GNAME, luaopen_base},       {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math}, {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine},
};

// The parts of os a sandboxed script keeps, and the names it is refused
// with a reason (rather than finding nil).
constexpr const char* SAFE_OS[] = {"clock", "date", "difftime", "time"};
constexpr const char* REFUSED_GLOBALS[] = {"dofile", "loadfile", "require"};
// write is absent because ioWrite() takes its place. Names of io in neither group are plain nil in
// the sandbox.
constexpr const char* REFUSED_IO[] = {"open",   "read",  "lines", "input",
                                      "output", "popen", "close", "tmpfile"};
constexpr const char* REFUSED_OS[] = {"execute", "exit",    "getenv",   "remove",
                                      "rename",  "tmpname", "setlocale"};

// Sets table[name] (the table on top of the stack) to the refusal of `shown`.
void refuse(lua_State* lua, const char* name, const std::string& shown) {
    lua_pushstring(lua, shown.c_str());
    lua_pushcclosure(lua, ScriptApi::refused, 1);
    lua_setfield(lua, -2, name);
}

// table[name] (the table on top of the stack) wrapped by fn, with the original as its upvalue.
void wrap(lua_State* lua, const char* name, lua_CFunction fn) {
    // The closure takes the original off the stack as its upvalue, so the table is on top again
    // afterwards and calls can follow one another.
    lua_getfield(lua, -1, name);
    lua_pushcclosure(lua, fn, 1);
    lua_setfield(lua, -2, name);
}

}  // namespace

ScriptEngine::ScriptEngine(ScriptMachine& machine, std::ostream& out, const Settings& settings)
    : machine(machine), out(out), settings(settings) {
    // lua_newstate already allocates through allocate(), so memoryUsed must have its starting
    // value by now.
    lua = lua_newstate(allocate, this);
    *static_cast<ScriptEngine**>(lua_getextraspace(lua)) = this;
    openLibraries();
    // A new coroutine inherits the hook of the state that creates it, so setting it here, before
    // any script runs, puts coroutines under the limit too.
    lua_sethook(lua, ScriptApi::countHook, LUA_MASKCOUNT, ScriptApi::HOOK_STEP);
    if (settings.overlay) overlay.assign(static_cast<size_t>(Composite::WIDTH) * Composite::HEIGHT, 0);
}

ScriptEngine::~ScriptEngine() {
    // The machine is only referenced and not owned: points left in it would go on stopping frames
    // for callbacks that no longer exist.
    for (Watches* watches : {&execWatches, &readWatches, &writeWatches})
        for (const auto& [address, watch] : *watches) machine.removePoint(watch.point);
    // Closing frees Lua's blocks through allocate(), which updates memoryUsed, so it must happen
    // while the engine's members are still alive.
    lua_close(lua);
}

// Lua's allocator, with a running total held under MEMORY_LIMIT. A null return makes Lua collect
// garbage and try again, then raise a memory error in the script.
void* ScriptEngine::allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    ScriptEngine& engine = *static_cast<ScriptEngine*>(self);
    // For a new block Lua passes a type code in oldSize, not a size, so it must not be counted.
    const size_t before = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        engine.memoryUsed -= before;
        return nullptr;
    }
    // Only growth is refused, because Lua expects shrinking to succeed. With 1000 bytes in use,
    // growing a block from 100 to 300 is judged as 1000 - 100 + 300 = 1200.
    if (newSize > before && engine.memoryUsed - before + newSize > MEMORY_LIMIT) return nullptr;
    void* moved = std::realloc(block, newSize);
    // When realloc fails the old block is still there, and so the total stays as it was.
    if (moved) engine.memoryUsed = engine.memoryUsed - before + newSize;
    return moved;
}

void ScriptEngine::openLibraries() {
    if (settings.allowIo) {
        luaL_openlibs(lua);
    } else {
        for (const luaL_Reg& library : SAFE_LIBRARIES) {
            // The 1 also sets the library as a global. A copy of its table is left on the stack,
            // hence the pop.
            luaL_requiref(lua, library.name, library.func, 1);
            lua_pop(lua, 1);
        }
        lua_pushglobaltable(lua);
        // This must follow the opening of the base library, which would otherwise put its own
        // dofile and loadfile back.
        for (const char* name : REFUSED_GLOBALS) refuse(lua, name, name);
        lua_getfield(lua, -1, "load");
        lua_pushcclosure(lua, ScriptApi::loadText, 1);
        lua_setfield(lua, -2, "load");
        lua_pop(lua, 1);

        lua_createtable(lua, 0, 1);
        lua_pushcfunction(lua, ScriptApi::ioWrite);
        lua_setfield(lua, -2, "write");
        for (const char* name : REFUSED_IO) refuse(lua, name, std::string("io.") + name);
        lua_setglobal(lua, "io");

        // The 0 keeps the full os table from becoming a global. It stays on the stack below the
        // new table, which copies the permitted functions from it.
        luaL_requiref(lua, LUA_OSLIBNAME, luaopen_os, 0);
        lua_createtable(lua, 0, 4);
        for (const char* name : SAFE_OS) {
            lua_getfield(lua, -2, name);
            lua_setfield(lua, -2, name);
        }
        for (const char* name : REFUSED_OS) refuse(lua, name, std::string("os.") + name);
        lua_setglobal(lua, "os");
        lua_pop(lua, 1);
    }
    // From here on the setup is the same with and without I/O: print always goes to the engine's
    // output, and the wrappers need the libraries opened above.
    lua_pushglobaltable(lua);
    lua_pushcfunction(lua, ScriptApi::print);
    lua_setfield(lua, -2, "print");
    wrap(lua, "pcall", ScriptApi::guarded);
    wrap(lua, "xpcall", ScriptApi::guarded);
    lua_getfield(lua, -1, LUA_COLIBNAME);
    // coroutine.wrap needs no such wrapper, since it passes a coroutine's error on to its caller
    // by itself.
    wrap(lua, "resume", ScriptApi::guarded);
    lua_pop(lua, 2);

    luaL_newlib(lua, API);
    lua_setglobal(lua, "lumavox");
}

// Runs a script to its end without a window, in the main state, where lumavox.frame() calls
// runFrame() directly. The window uses start() and driveFrame() instead.
ScriptEngine::Outcome ScriptEngine::run(const std::string& text, const std::string& name) {
    instructionsLeft = settings.instructionLimit;
    // The "@" tells Lua that the chunk's name is a file name, so messages begin with name:line.
    const std::string chunkName = "@" + name;
    int status = luaL_loadbufferx(lua, text.data(), text.size(), chunkName.c_str(), "t");
    if (status == LUA_OK) status = lua_pcall(lua, 0, 0, 0);
    if (status != LUA_OK) {
        // After a halt the outcome is already recorded and the value on the stack is only the
        // error that carried it up. Otherwise it is the script's own error, which may be a table
        // with no text.
        if (!halted) {
            const char* message = lua_tostring(lua, -1);
            halt(ERROR_STATUS, message ? message : "an error that is no text");
        }
        lua_pop(lua, 1);
    }
    // A chunk that ran no frame itself and left callbacks set has the
    // frames run for them, until one stops the script.
    if (framesRun == 0)
        while (!halted && hasCallbacks() && runFrame()) {
        }
    // Filled in last, because halt() assigns the whole outcome and would overwrite a count set
    // earlier.
    outcome.frames = framesRun;
    return outcome;
}

bool ScriptEngine::runFrame() {
    // Asked once before each frame; an interrupt during a frame is noticed when the next one is
    // due.
    if (settings.interrupted && settings.interrupted()) {
        halt(ERROR_STATUS, "interrupted");
        // Set after halt(), which replaces the whole outcome.
        outcome.interrupted = true;
        return false;
    }
    // With a limit of 600, frames 0 to 599 run and the request for one more halts the script.
    if (framesRun >= settings.frameLimit) {
        halt(ERROR_STATUS, "the script ran its " + std::to_string(settings.frameLimit) +
                               " frames (--frames) without lumavox.stop(): stopped");
        return false;
    }
    // One frame may take several passes: the machine stops at a watched address, the callback
    // runs, and the next pass carries on with the same frame.
    for (;;) {
        std::optional<Debugger::Stop> stop;
        if (machine.runFrame(pads[0], pads[1], stop)) break;
        // Neither a finished frame nor a stop: trying again could loop for ever, so the script is
        // halted.
        if (!stop) {
            halt(ERROR_STATUS, "frame " + std::to_string(framesRun) + " never ended");
            return false;
        }
        const Debugger::Kind kind = stop->reason == Debugger::Stop::BREAK   ? Debugger::Kind::BREAK
                                    : stop->reason == Debugger::Stop::WATCH ? Debugger::Kind::WATCH
                                                                            : Debugger::Kind::READ;
        const Watches& watches = watchesOf(kind);
        // Execution watches are found by the program counter, read and write watches by the
        // address accessed.
        const auto found = watches.find(kind == Debugger::Kind::BREAK ? stop->pc : stop->address);
        if (found == watches.end()) {
            // Another's point (the window's debugger): the frame waits for it.
            if (!driven) continue;
            // Returns false without halting. driveFrame() tells this from a failure by otherStop
            // being set.
            otherStop = stop;
            return false;
        }
        // An execution callback gets the address alone, a read or write callback the address and
        // the value. The function's reference is passed by value and found is not used afterwards,
        // because the callback may clear its own watch.
        const bool called = kind == Debugger::Kind::BREAK
                                ? call(found->second.function, stop->pc, 0, 1)
                                : call(found->second.function, stop->address, stop->value, 2);
        if (!called) return false;
    }
    // Counted before the frame callback runs, so a script stopped there still has this frame in
    // its total.
    framesRun++;
    return frameCallback < 0 || call(frameCallback, 0, 0, 0);
}

// Runs a callback in the main state under a full instruction budget of its own. False means that
// the script has halted, by an error, a limit or lumavox.stop().
bool ScriptEngine::call(int function, int first, int second, int count) {
    inCallback = true;
    instructionsLeft = settings.instructionLimit;
    lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
    if (count > 0) lua_pushinteger(lua, first);
    if (count > 1) lua_pushinteger(lua, second);
    const int status = lua_pcall(lua, count, 0, 0);
    // Cleared on both paths, since lua_pcall returns after an error too; left set, it would make
    // lumavox.frame() refuse every later call.
    inCallback = false;
    if (status != LUA_OK) {
        if (!halted) {
            const char* message = lua_tostring(lua, -1);
            halt(ERROR_STATUS, message ? message : "an error that is no text");
        }
        lua_pop(lua, 1);
    }
    return !halted;
}

void ScriptEngine::halt(int status, const std::string& error) {
    // The first reason wins: errors raised while the script unwinds cannot replace the outcome.
    if (halted) return;
    halted = true;
    outcome = {status, error};
}

// setWatch() erases an entry when its callback is cleared, so a map that is not empty means a live
// callback.
bool ScriptEngine::hasCallbacks() const {
    return frameCallback >= 0 || !execWatches.empty() || !readWatches.empty() || !writeWatches.empty();
}

ScriptEngine::Watches& ScriptEngine::watchesOf(Debugger::Kind kind) {
    switch (kind) {
        case Debugger::Kind::BREAK:
            return execWatches;
        case Debugger::Kind::WATCH:
            return writeWatches;
        case Debugger::Kind::READ:
            break;
    }
    return readWatches;
}

// Takes over the reference in function; a negative one clears the watch. Each kind has its own
// map, so one address can have an execution, a read and a write callback together.
void ScriptEngine::setWatch(Debugger::Kind kind, uint16_t address, int function) {
    Watches& watches = watchesOf(kind);
    const auto found = watches.find(address);
    if (found != watches.end()) {
        // The old function is released whether it is replaced or cleared. On replacement the
        // machine's point is kept, so there is never more than one point for a kind and address.
        luaL_unref(lua, LUA_REGISTRYINDEX, found->second.function);
        if (function >= 0) {
            found->second.function = function;
            return;
        }
        machine.removePoint(found->second.point);
        watches.erase(found);
        return;
    }
    if (function >= 0) watches[address] = {function, machine.addPoint(kind, address)};
}

// Only compiles the script; its first line runs in the first driveFrame(). The chunk gets a
// coroutine because lumavox.frame() has to yield, which the main state cannot do.
bool ScriptEngine::start(const std::string& text, const std::string& name) {
    driven = true;
    instructionsLeft = settings.instructionLimit;
    chunk = lua_newthread(lua);
    luaL_ref(lua, LUA_REGISTRYINDEX);  // kept from the collector while the engine lives
    const std::string chunkName = "@" + name;
    if (luaL_loadbufferx(chunk, text.data(), text.size(), chunkName.c_str(), "t") == LUA_OK) return true;
    // The compiled chunk otherwise stays on the coroutine's stack, where lua_resume expects it.
    // After this halt driveFrame() returns false at once.
    halt(ERROR_STATUS, lua_tostring(chunk, -1));
    return false;
}

// False means the script is over. True with frameEnded set means a whole frame ran; true without
// it means another's point stopped the frame, to be fetched with takeOtherStop() before the next
// call finishes the frame.
bool ScriptEngine::driveFrame(uint8_t pad1, uint8_t pad2, bool& frameEnded) {
    frameEnded = false;
    if (halted) return false;
    // A frame stopped halfway has had its turn of the chunk and its overlay cleared: doing either
    // again would run the script one frame ahead and lose what it drew.
    if (!midFrame) {
        // What the script draws for this frame is drawn afresh.
        std::fill(overlay.begin(), overlay.end(), 0);
        if (!chunkEnded) {
            instructionsLeft = settings.instructionLimit;
            int results = 0;
            // The first resume starts the chunk; later ones return from the lumavox.frame() call
            // that yielded.
            const int status = lua_resume(chunk, lua, 0, &results);
            if (status == LUA_OK) {
                chunkEnded = true;
                // A chunk that ran frames has ended the script; one that
                // only set callbacks has them run from now on.
                if (framesRun > 0 || !hasCallbacks()) halt(0, "");
            } else if (status != LUA_YIELD) {
                // A stop or a limit has already recorded its outcome; only an error of the
                // script's own still needs one.
                if (!halted) {
                    const char* message = lua_tostring(chunk, -1);
                    halt(ERROR_STATUS, message ? message : "an error that is no text");
                }
                return false;
            }
            lua_pop(chunk, results);
        }
        if (halted) return false;
    }
    // The player's buttons are added for this frame only. If the script holds 0x01 and the player
    // 0x80, the machine gets 0x81, and the script's 0x01 is put back afterwards; otherwise the
    // player's button would stay held.
    const uint8_t scriptPads[2] = {pads[0], pads[1]};
    pads[0] = static_cast<uint8_t>(scriptPads[0] | pad1);
    pads[1] = static_cast<uint8_t>(scriptPads[1] | pad2);
    frameEnded = runFrame();
    pads[0] = scriptPads[0];
    pads[1] = scriptPads[1];
    // Must be worked out here, before the caller takes otherStop and so empties it.
    midFrame = !frameEnded && otherStop.has_value();
    return !halted;
}

// Hands a stop over once: emptying it keeps a later frame from being taken for one that was
// stopped.
std::optional<Debugger::Stop> ScriptEngine::takeOtherStop() {
    std::optional<Debugger::Stop> taken = otherStop;
    otherStop.reset();
    return taken;
}
