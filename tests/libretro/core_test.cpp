// The libretro core as a front end sees it: loaded with dlopen and driven
// only through the libretro API, by a host whose answers each test chooses
// (pixel format accepted or not, video and audio wanted or not, pads held).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libretro.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// What the host answers and what it saw. The callbacks are plain functions,
// so they reach it through this one object.
struct Host {
    bool acceptXrgb = true;
    int audioVideoEnable = 3;   // bit 0 video, bit 1 audio
    uint16_t pads[2] = {0, 0};  // RetroPad buttons held, by RETRO_DEVICE_ID_JOYPAD_* bit
    std::string log;
    std::vector<retro_memory_descriptor> memoryMap;
    int frames = 0;
    int nullFrames = 0;
    std::vector<uint32_t> picture;
    std::vector<int16_t> samples;  // interleaved left, right
    // The core's options: the values the host answers (an option not here
    // gets no answer), and whether it says they changed since the last ask.
    std::map<std::string, std::string> optionValues;
    bool optionsChanged = false;
    // The picture's size the host expects (a frame of another is counted a
    // null frame), and the size the core last told with SET_GEOMETRY.
    unsigned width = 256;
    unsigned height = 240;
    retro_game_geometry geometry{};
    int geometryChanges = 0;
    std::vector<retro_input_descriptor> inputDescriptors;
    // The light gun on port 2: its screen position (-0x7FFF..0x7FFF across
    // the picture; -0x8000 off it) and its buttons.
    int16_t gunX = 0;
    int16_t gunY = 0;
    bool gunTrigger = false;
    bool gunOffscreen = false;
    bool gunReload = false;
};
Host host;

// What the core declared when the host handed it its environment (before
// any test's Host): its options as definitions (front ends of options
// version 2) or as variables (older ones, version 0), "KEY: DEFAULT; VALUE|VALUE...".
struct Declared {
    unsigned optionsVersion = 2;
    std::vector<std::string> definitions;
    std::vector<std::string> variables;
};
Declared declared;

// The core gets this function through GET_LOG_INTERFACE. The level is dropped, and a line longer
// than 1023 characters is cut by vsnprintf.
void logLine(retro_log_level, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    host.log += line;
}

bool environment(unsigned command, void* data) {
    switch (command) {
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            return host.acceptXrgb && *static_cast<retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback*>(data)->log = logLine;
            return true;
        case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
            *static_cast<int*>(data) = host.audioVideoEnable;
            return true;
        case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
            *static_cast<unsigned*>(data) = declared.optionsVersion;
            return true;
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
            if (declared.optionsVersion < 2)
                ADD_FAILURE() << "options v2 declared to a front end of version 0";
            declared.definitions.clear();
            const auto* options = static_cast<const retro_core_options_v2*>(data);
            for (const retro_core_option_v2_definition* d = options->definitions; d->key; d++) {
                std::string text = std::string(d->key) + ": " + d->desc + "; " + d->default_value + ";";
                for (const retro_core_option_value* v = d->values; v->value; v++)
                    text += std::string(" ") + v->value;
                declared.definitions.push_back(text);
            }
            return true;
        }
        case RETRO_ENVIRONMENT_SET_VARIABLES:
            declared.variables.clear();
            for (const auto* v = static_cast<const retro_variable*>(data); v->key; v++)
                declared.variables.push_back(std::string(v->key) + ": " + v->value);
            return true;
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* variable = static_cast<retro_variable*>(data);
            const auto found = host.optionValues.find(variable->key);
            if (found == host.optionValues.end()) return false;
            variable->value = found->second.c_str();
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool*>(data) = host.optionsChanged;
            host.optionsChanged = false;
            return true;
        case RETRO_ENVIRONMENT_SET_GEOMETRY:
            host.geometry = *static_cast<const retro_game_geometry*>(data);
            host.geometryChanges++;
            return true;
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: {
            host.inputDescriptors.clear();
            for (const auto* d = static_cast<const retro_input_descriptor*>(data); d->description; d++)
                host.inputDescriptors.push_back(*d);
            return true;
        }
        case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
            const auto* map = static_cast<const retro_memory_map*>(data);
            host.memoryMap.assign(map->descriptors, map->descriptors + map->num_descriptors);
            return true;
        }
        default:
            return false;
    }
}

void videoRefresh(const void* frame, unsigned width, unsigned height, size_t pitch) {
    host.frames++;
    if (!frame || width != host.width || height != host.height || pitch != 256 * 4) {
        host.nullFrames++;
        return;
    }
    // Rows as far apart as the whole picture's, however many pixels a row shows.
    const auto* pixels = static_cast<const uint32_t*>(frame);
    host.picture.clear();
    for (unsigned y = 0; y < height; y++)
        host.picture.insert(host.picture.end(), pixels + y * 256, pixels + y * 256 + width);
}
size_t audioBatch(const int16_t* data, size_t frames) {
    host.samples.insert(host.samples.end(), data, data + 2 * frames);
    return frames;
}
void audioSample(int16_t left, int16_t right) {
    host.samples.push_back(left);
    host.samples.push_back(right);
}
void inputPoll() {}
int16_t inputState(unsigned port, unsigned device, unsigned, unsigned id) {
    if (port == 1 && device == RETRO_DEVICE_LIGHTGUN) {
        switch (id) {
            case RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X:
                return host.gunX;
            case RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y:
                return host.gunY;
            case RETRO_DEVICE_ID_LIGHTGUN_TRIGGER:
                return host.gunTrigger;
            case RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN:
                return host.gunOffscreen;
            case RETRO_DEVICE_ID_LIGHTGUN_RELOAD:
                return host.gunReload;
            default:
                return 0;
        }
    }
    if (port > 1 || device != RETRO_DEVICE_JOYPAD || id >= 16) return 0;
    return (host.pads[port] >> id) & 1;
}

// The core's entry points.
struct Core {
    void* handle = nullptr;
    void (*init)();
    void (*setEnvironment)(retro_environment_t);
    void (*setVideoRefresh)(retro_video_refresh_t);
    void (*setAudioSample)(retro_audio_sample_t);
    void (*setAudioSampleBatch)(retro_audio_sample_batch_t);
    void (*setInputPoll)(retro_input_poll_t);
    void (*setInputState)(retro_input_state_t);
    void (*getSystemInfo)(retro_system_info*);
    void (*getAvInfo)(retro_system_av_info*);
    bool (*loadGame)(const retro_game_info*);
    void (*unloadGame)();
    void (*run)();
    void (*reset)();
    void (*setPortDevice)(unsigned, unsigned);
    size_t (*serializeSize)();
    bool (*serialize)(void*, size_t);
    bool (*unserialize)(const void*, size_t);
    void* (*memoryData)(unsigned);
    size_t (*memorySize)(unsigned);
    void (*cheatReset)();
    void (*cheatSet)(unsigned, bool, const char*);
};

// Function is deduced from the struct member, so the symbol takes whatever signature Core declares
// for it; dlsym cannot check that they agree. The result comes back through a reference because
// ASSERT_NE needs a function that returns void.
template <class Function>
void lookUp(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    ASSERT_NE(function, nullptr) << name;
}

// A file that cannot be opened gives an empty vector and no error of its own.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string rom(const char* name) { return std::string(LUMAVOX_ROM_DIR) + "/" + name; }

// The core's options.
constexpr const char* CROP_LINES = "lumavox_crop_top_bottom";
constexpr const char* CROP_COLUMNS = "lumavox_crop_left_right";
constexpr const char* TURBO_RATE = "lumavox_turbo_rate";
constexpr const char* MACHINE = "lumavox_machine";
constexpr const char* PORT2 = "lumavox_port2";

class LibretroCore : public ::testing::Test {
protected:
    // Static because GoogleTest builds a new fixture object for each test, while the library is
    // loaded and initialised once for the whole suite. Whatever the core keeps beyond unloadGame
    // therefore carries over to the next test.
    static Core core;

    static void SetUpTestSuite() {
        core.handle = dlopen(LUMAVOX_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(core.handle, nullptr) << dlerror();
        void* h = core.handle;
        lookUp(h, "retro_init", core.init);
        lookUp(h, "retro_set_environment", core.setEnvironment);
        lookUp(h, "retro_set_video_refresh", core.setVideoRefresh);
        lookUp(h, "retro_set_audio_sample", core.setAudioSample);
        lookUp(h, "retro_set_audio_sample_batch", core.setAudioSampleBatch);
        lookUp(h, "retro_set_input_poll", core.setInputPoll);
        lookUp(h, "retro_set_input_state", core.setInputState);
        lookUp(h, "retro_get_system_info", core.getSystemInfo);
        lookUp(h, "retro_get_system_av_info", core.getAvInfo);
        lookUp(h, "retro_load_game", core.loadGame);
        lookUp(h, "retro_unload_game", core.unloadGame);
        lookUp(h, "retro_run", core.run);
        lookUp(h, "retro_reset", core.reset);
        lookUp(h, "retro_set_controller_port_device", core.setPortDevice);
        lookUp(h, "retro_serialize_size", core.serializeSize);
        lookUp(h, "retro_serialize", core.serialize);
        lookUp(h, "retro_unserialize", core.unserialize);
        lookUp(h, "retro_get_memory_data", core.memoryData);
        lookUp(h, "retro_get_memory_size", core.memorySize);
        lookUp(h, "retro_cheat_reset", core.cheatReset);
        lookUp(h, "retro_cheat_set", core.cheatSet);
        core.setEnvironment(environment);
        core.setVideoRefresh(videoRefresh);
        core.setAudioSample(audioSample);
        core.setAudioSampleBatch(audioBatch);
        core.setInputPoll(inputPoll);
        core.setInputState(inputState);
        core.init();
    }

    void SetUp() override { host = Host{}; }
    // This also runs after tests whose load was refused, so unloadGame is called with no game
    // loaded as well.
    void TearDown() override { core.unloadGame(); }

    // Loads the image's bytes, as RetroArch hands them over (the path only names it).
    bool load(const std::string& path) {
        // Kept in the fixture, so the bytes stay in place after loadGame returns, until the next
        // load or the end of the test.
        image = readFile(path);
        const retro_game_info game{path.c_str(), image.data(), image.size(), nullptr};
        return core.loadGame(&game);
    }
    void runFrames(int frames) {
        for (int i = 0; i < frames; i++) core.run();
    }
    const uint8_t* ram() { return static_cast<const uint8_t*>(core.memoryData(RETRO_MEMORY_SYSTEM_RAM)); }
    // Uses EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a
    // value.
    std::vector<uint8_t> state() {
        std::vector<uint8_t> bytes(core.serializeSize());
        EXPECT_TRUE(core.serialize(bytes.data(), bytes.size()));
        return bytes;
    }

    std::vector<uint8_t> image;
};
Core LibretroCore::core;

TEST_F(LibretroCore, TellsTheConsolesFrameRateAndItsSampleRate) {
    retro_system_info info{};
    core.getSystemInfo(&info);
    EXPECT_STREQ(info.library_name, "lumavox");
    EXPECT_STREQ(info.valid_extensions, "nes");
    EXPECT_FALSE(info.need_fullpath);

    ASSERT_TRUE(load(rom("demo.nes")));
    retro_system_av_info av{};
    core.getAvInfo(&av);
    EXPECT_EQ(av.geometry.base_width, 256u);
    EXPECT_EQ(av.geometry.base_height, 240u);
    // A frame has 341 * 262 = 89342 dots, and half a dot less on average because every other frame
    // skips one. At three dots per CPU cycle that is 29780.5 cycles, and 1789773 / 29780.5 gives
    // about 60.0988 frames a second. The next line checks the same rate against a plain number.
    EXPECT_NEAR(av.timing.fps, 1789773.0 / ((341.0 * 262.0 - 0.5) / 3.0), 1e-9);
    EXPECT_NEAR(av.timing.fps, 60.0988, 1e-4);
    EXPECT_EQ(av.timing.sample_rate, 48000.0);
}

TEST_F(LibretroCore, RefusesToLoadWithoutXrgb8888) {
    host.acceptXrgb = false;
    EXPECT_FALSE(load(rom("demo.nes")));
    EXPECT_NE(host.log.find("XRGB8888"), std::string::npos) << host.log;
}

TEST_F(LibretroCore, RefusesABadRomWithTheLoadersMessage) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"text.nes", std::vector<uint8_t>(100, 'x'), "Invalid ROM format: text.nes"},
        {"magic.nes", {'N', 'E', 'S', '!', 1, 1, 0, 0}, "Invalid ROM format: magic.nes"},
        {"mapper1.nes",
         [] {
             std::vector<uint8_t> bytes(16 + 16384 + 8192);
             const uint8_t header[] = {'N', 'E', 'S', 0x1A, 1, 1, 0x10, 0};
             std::memcpy(bytes.data(), header, sizeof header);
             return bytes;
         }(),
         "Unsupported mapper: mapper1.nes\nMapper 1: lumavox runs mapper 0 (NROM) only\n"},
    };
    for (const auto& c : cases) {
        host.log.clear();
        const retro_game_info game{c.name, c.bytes.data(), c.bytes.size(), nullptr};
        EXPECT_FALSE(core.loadGame(&game)) << c.name;
        EXPECT_NE(host.log.find(c.message), std::string::npos) << host.log;
    }
}

// A ROM shorter than its header says plays, with zeros for what is
// missing, and the log says so.
TEST_F(LibretroCore, LoadsAShortRomAndLogsWhatIsMissing) {
    std::vector<uint8_t> bytes = readFile(rom("e2e_pad.nes"));
    bytes.resize(bytes.size() - 8192);
    const retro_game_info game{"cut.nes", bytes.data(), bytes.size(), nullptr};
    ASSERT_TRUE(core.loadGame(&game));
    EXPECT_NE(host.log.find("ROM shorter than its header: 8192 bytes missing (filled with zeros)\n"),
              std::string::npos)
        << host.log;
}

// On both machines. The faithful machine's first frame ends at the first
// vertical blank after its power-on, short of a whole frame: its sound is
// counted from the second frame on.
TEST_F(LibretroCore, HandsOverEveryFrameAndItsSoundOnBothChannels) {
    const struct {
        const char* machine;
        int framesBefore;
    } cases[] = {{"line", 0}, {"faithful", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        host = Host{};
        host.optionValues[MACHINE] = c.machine;
        ASSERT_TRUE(load(rom("e2e_sound.nes")));
        runFrames(c.framesBefore);
        host.samples.clear();
        const int frames = 120;
        runFrames(frames);
        EXPECT_EQ(host.frames, c.framesBefore + frames);
        EXPECT_EQ(host.nullFrames, 0);
        const size_t made = host.samples.size() / 2;
        EXPECT_NEAR(static_cast<double>(made), frames * 48000.0 / 60.0988, 2.0);
        bool sound = false;
        for (size_t i = 0; i < made; i++) {
            ASSERT_EQ(host.samples[2 * i], host.samples[2 * i + 1]) << "sample " << i;
            sound = sound || host.samples[2 * i] != host.samples[0];
        }
        EXPECT_TRUE(sound);
        core.unloadGame();
    }
}

// RetroArch's null video driver says on every frame that video is off; a
// frame made then is still drawn and handed over (a screenshot may want it).
TEST_F(LibretroCore, KeepsDrawingWhenTheFrontEndShowsNoVideo) {
    ASSERT_TRUE(load(rom("e2e_pad.nes")));
    // Changed only after the load, so the core has to ask for the setting while it runs to pass
    // this test.
    host.audioVideoEnable = 0;
    runFrames(10);
    const std::vector<uint32_t> tenth = host.picture;
    runFrames(1);
    EXPECT_EQ(host.frames, 11);
    EXPECT_EQ(host.nullFrames, 0);
    EXPECT_NE(host.picture, tenth) << "the sprite moves a pixel a frame";
    EXPECT_TRUE(host.samples.empty()) << "no sound is sent while the front end wants none";
}

TEST_F(LibretroCore, PlaysBothPads) {
    ASSERT_TRUE(load(rom("netplay_pads.nes")));
    runFrames(5);
    // countAt is the address in work RAM where the test program counts the presses of that port:
    // $00 for the first pad, $01 for the second.
    const struct {
        int port;
        unsigned button;
        int countAt;
    } cases[] = {
        {0, RETRO_DEVICE_ID_JOYPAD_A, 0x00},
        {1, RETRO_DEVICE_ID_JOYPAD_B, 0x01},
        {1, RETRO_DEVICE_ID_JOYPAD_START, 0x01},
        {0, RETRO_DEVICE_ID_JOYPAD_RIGHT, 0x00},
    };
    for (const auto& c : cases) {
        const uint8_t before = ram()[c.countAt];
        host.pads[c.port] = static_cast<uint16_t>(1 << c.button);
        // The button is down for two frames yet must count once, so presses are counted and not
        // frames. The two frames without it let the next case start from a released pad.
        runFrames(2);
        host.pads[c.port] = 0;
        runFrames(2);
        EXPECT_EQ(ram()[c.countAt], before + 1) << "port " << c.port << " button " << c.button;
    }
}

TEST_F(LibretroCore, ResetRestartsTheProgram) {
    ASSERT_TRUE(load(rom("e2e_pad.nes")));
    runFrames(60);
    const uint8_t frames = ram()[0x00];
    // The counter must be well up before the reset, or the low value expected afterwards would
    // prove nothing.
    ASSERT_GT(frames, 40);
    core.reset();
    runFrames(5);
    EXPECT_LT(ram()[0x00], 10);
}

// cheat_target.s copies $C000-$C002 ($11 $22 $33) to $00-$02 over and over.
TEST_F(LibretroCore, TakesRetroArchsCheatsInTheConsolesForms) {
    ASSERT_TRUE(load(rom("cheat_target.nes")));
    // A plus sign joins two codes. The first always puts $99 at $C000; the second puts $77 at
    // $C001 only if the byte there is $22, which it is.
    core.cheatSet(0, true, "C000=99+C001=77?22");
    core.cheatSet(1, true, "C002=55?00");  // its compare does not match
    core.cheatSet(2, true, "NOTACODE");
    runFrames(2);
    EXPECT_EQ(ram()[0x00], 0x99);
    EXPECT_EQ(ram()[0x01], 0x77);
    EXPECT_EQ(ram()[0x02], 0x33);
    // Switching off goes by the code in the string, not by the index alone: $C001 was set under
    // index 0 too, but is not named here and stays patched until cheatReset.
    core.cheatSet(0, false, "C000=99");
    runFrames(2);
    EXPECT_EQ(ram()[0x00], 0x11);
    EXPECT_EQ(ram()[0x01], 0x77);
    core.cheatReset();
    runFrames(2);
    EXPECT_EQ(ram()[0x01], 0x22);
}

TEST_F(LibretroCore, StatesHaveOneSizeAndReplayTheSameFrames) {
    ASSERT_TRUE(load(rom("demo.nes")));
    const size_t size = core.serializeSize();
    ASSERT_GT(size, 2048u);
    runFrames(30);
    EXPECT_EQ(core.serializeSize(), size);
    const std::vector<uint8_t> saved = state();
    // A buffer one byte too short must be refused, not filled in part.
    EXPECT_FALSE(core.serialize(std::vector<uint8_t>(size - 1).data(), size - 1));
    // Set after the state was saved and left held through both runs of 40 frames. The pads belong
    // to the host and not to the state, so the replay gets the same input and must end in the same
    // picture and RAM.
    host.pads[0] = 1 << RETRO_DEVICE_ID_JOYPAD_RIGHT;
    runFrames(40);
    const std::vector<uint32_t> picture = host.picture;
    const std::vector<uint8_t> ramThen(ram(), ram() + 2048);
    ASSERT_TRUE(core.unserialize(saved.data(), saved.size()));
    runFrames(40);
    EXPECT_EQ(host.picture, picture);
    EXPECT_EQ(std::vector<uint8_t>(ram(), ram() + 2048), ramThen);
    EXPECT_EQ(core.serializeSize(), size);
}

// The front end asks the size once: with a port set to nothing, or a pad
// plugged in again, every state still takes that size, and each one loads
// whatever is plugged in when it does.
TEST_F(LibretroCore, StatesKeepTheirSizeWhateverThePortsHold) {
    ASSERT_TRUE(load(rom("e2e_pad.nes")));
    const size_t size = core.serializeSize();
    runFrames(10);
    const std::vector<uint8_t> bothPads = state();
    struct Case {
        unsigned port1, port2;
    };
    const Case cases[] = {{RETRO_DEVICE_JOYPAD, RETRO_DEVICE_NONE},
                          {RETRO_DEVICE_NONE, RETRO_DEVICE_NONE},
                          {RETRO_DEVICE_NONE, RETRO_DEVICE_JOYPAD},
                          {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_JOYPAD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port1) + " " + std::to_string(c.port2));
        core.setPortDevice(0, c.port1);
        core.setPortDevice(1, c.port2);
        EXPECT_EQ(core.serializeSize(), size);
        runFrames(3);
        const std::vector<uint8_t> saved = state();
        ASSERT_EQ(saved.size(), size);
        const uint8_t frame = ram()[0x00];
        runFrames(5);
        ASSERT_TRUE(core.unserialize(saved.data(), saved.size()));
        EXPECT_EQ(ram()[0x00], frame);
        EXPECT_TRUE(core.unserialize(bothPads.data(), bothPads.size()));
    }
    // Zeros fill a state out to its size; anything else there is damage.
    core.setPortDevice(1, RETRO_DEVICE_NONE);
    std::vector<uint8_t> damaged = state();
    damaged.back() = 1;
    EXPECT_FALSE(core.unserialize(damaged.data(), damaged.size()));
}

TEST_F(LibretroCore, RefusesAnotherGamesStateOrADamagedOneAndChangesNothing) {
    ASSERT_TRUE(load(rom("e2e_pad.nes")));
    runFrames(10);
    const std::vector<uint8_t> otherGame = state();
    core.unloadGame();
    ASSERT_TRUE(load(rom("e2e_sound.nes")));
    runFrames(20);
    const std::vector<uint8_t> own = state();
    std::vector<uint8_t> damaged = own;
    // XOR with 0xFF changes a byte whatever its value, so the first eight bytes are certain to be
    // wrong.
    for (size_t i = 0; i < 8; i++) damaged[i] ^= 0xFF;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"another game's", otherGame, "State is for another game"},
        {"a damaged", damaged, "Invalid state file"},
        {"a cut", std::vector<uint8_t>(own.begin(), own.end() - 1), "Invalid state file"},
        {"an empty", {}, "Invalid state file"},
    };
    for (const auto& c : cases) {
        host.log.clear();
        EXPECT_FALSE(core.unserialize(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_NE(host.log.find(c.message), std::string::npos) << c.what << ": " << host.log;
        // No frame runs inside the loop, so a fresh state must equal the one saved before it, byte
        // for byte; any part taken from a refused state would show here.
        EXPECT_EQ(state(), own) << c.what;
    }
}

TEST_F(LibretroCore, MapsWorkRamAndBatteryRam) {
    ASSERT_TRUE(load(rom("cart_ram.nes")));
    EXPECT_EQ(core.memorySize(RETRO_MEMORY_SYSTEM_RAM), 2048u);
    EXPECT_EQ(core.memorySize(RETRO_MEMORY_SAVE_RAM), 8192u);
    auto* saveRam = static_cast<uint8_t*>(core.memoryData(RETRO_MEMORY_SAVE_RAM));
    ASSERT_NE(saveRam, nullptr);
    // What a front end loads from its save file before the first frame.
    saveRam[0] = 41;
    runFrames(30);
    ASSERT_EQ(ram()[0x6FF], 1) << "the program ran to its end";
    EXPECT_EQ(ram()[0x600], 42) << "the start count read back";
    EXPECT_EQ(saveRam[0], 42);

    ASSERT_EQ(host.memoryMap.size(), 3u) << "work RAM, battery RAM, program ROM";
    const retro_memory_descriptor& work = host.memoryMap[0];
    EXPECT_EQ(work.flags & RETRO_MEMDESC_SYSTEM_RAM, RETRO_MEMDESC_SYSTEM_RAM);
    EXPECT_EQ(work.ptr, ram());
    EXPECT_EQ(work.start, 0u);
    EXPECT_EQ(work.len, 2048u);
    const retro_memory_descriptor& board = host.memoryMap[1];
    EXPECT_EQ(board.flags & RETRO_MEMDESC_SAVE_RAM, RETRO_MEMDESC_SAVE_RAM);
    EXPECT_EQ(board.ptr, saveRam);
    EXPECT_EQ(board.start, 0x6000u);
    EXPECT_EQ(board.len, 8192u);

    core.unloadGame();
    ASSERT_TRUE(load(rom("e2e_pad.nes")));
    EXPECT_EQ(core.memorySize(RETRO_MEMORY_SAVE_RAM), 0u) << "no battery, no save RAM";
    EXPECT_EQ(core.memoryData(RETRO_MEMORY_SAVE_RAM), nullptr);
    EXPECT_EQ(host.memoryMap.size(), 2u) << "work RAM, program ROM";
}

TEST_F(LibretroCore, DeclaresItsOptionsToNewFrontEndsAndOldOnes) {
    std::string rates;
    std::string otherRates;
    for (int rate = 5; rate <= 30; rate++) {
        rates += " " + std::to_string(rate);
        if (rate != 15) otherRates += "|" + std::to_string(rate);
    }
    const std::vector<std::string> definitions = {
        "lumavox_machine: Machine (applied at load or reset); faithful; faithful line",
        "lumavox_crop_top_bottom: Crop top and bottom 8 lines; disabled; disabled enabled",
        "lumavox_crop_left_right: Crop left and right 8 columns; disabled; disabled enabled",
        "lumavox_port2: Port 2; pad; pad zapper",
        "lumavox_turbo_rate: Turbo rate (presses a second); 15;" + rates,
    };
    EXPECT_EQ(declared.definitions, definitions);
    EXPECT_TRUE(declared.variables.empty());

    // A front end of the older options takes "Description; default|others".
    declared.optionsVersion = 0;
    core.setEnvironment(environment);
    const std::vector<std::string> variables = {
        "lumavox_machine: Machine (applied at load or reset); faithful|line",
        "lumavox_crop_top_bottom: Crop top and bottom 8 lines; disabled|enabled",
        "lumavox_crop_left_right: Crop left and right 8 columns; disabled|enabled",
        "lumavox_port2: Port 2; pad|zapper",
        "lumavox_turbo_rate: Turbo rate (presses a second); 15" + otherRates,
    };
    EXPECT_EQ(declared.variables, variables);
    declared.optionsVersion = 2;
    core.setEnvironment(environment);
}

// The picture's part inside the edges cropped off.
std::vector<uint32_t> cropped(const std::vector<uint32_t>& whole, unsigned columns, unsigned lines) {
    std::vector<uint32_t> part;
    for (unsigned y = lines; y < 240 - lines; y++)
        part.insert(part.end(), whole.begin() + y * 256 + columns, whole.begin() + y * 256 + 256 - columns);
    return part;
}

TEST_F(LibretroCore, CropsThePicturesEdgesEachOnItsOwn) {
    const int frames = 200;  // the demo's animation under way
    ASSERT_TRUE(load(rom("demo.nes")));
    runFrames(frames);
    const std::vector<uint32_t> whole = host.picture;
    ASSERT_NE(cropped(whole, 8, 8), cropped(whole, 0, 16)) << "the picture shows where it was cut";
    core.unloadGame();
    const struct {
        const char* lines;
        const char* columns;
        unsigned croppedColumns;
        unsigned croppedLines;
    } cases[] = {
        {nullptr, nullptr, 0, 0},      {"disabled", "disabled", 0, 0}, {"enabled", "disabled", 0, 8},
        {"disabled", "enabled", 8, 0}, {"enabled", "enabled", 8, 8},
    };
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.lines ? c.lines : "unset") + "/" + (c.columns ? c.columns : "unset");
        host = Host{};
        if (c.lines) host.optionValues[CROP_LINES] = c.lines;
        if (c.columns) host.optionValues[CROP_COLUMNS] = c.columns;
        host.width = 256 - 2 * c.croppedColumns;
        host.height = 240 - 2 * c.croppedLines;
        ASSERT_TRUE(load(rom("demo.nes")));
        retro_system_av_info av{};
        core.getAvInfo(&av);
        EXPECT_EQ(av.geometry.base_width, host.width) << what;
        EXPECT_EQ(av.geometry.base_height, host.height) << what;
        EXPECT_EQ(av.geometry.max_width, 256u) << what;
        EXPECT_EQ(av.geometry.max_height, 240u) << what;
        runFrames(frames);
        EXPECT_EQ(host.nullFrames, 0) << what;
        EXPECT_EQ(host.picture, cropped(whole, c.croppedColumns, c.croppedLines)) << what;
        core.unloadGame();
    }
}

TEST_F(LibretroCore, TakesOptionsChangedDuringTheGameFromTheNextFrame) {
    ASSERT_TRUE(load(rom("demo.nes")));
    runFrames(10);
    host.optionValues = {{CROP_LINES, "enabled"}, {CROP_COLUMNS, "enabled"}};
    host.optionsChanged = true;
    host.width = 240;
    host.height = 224;
    runFrames(1);
    EXPECT_EQ(host.nullFrames, 0) << "the next frame is cropped";
    ASSERT_EQ(host.geometryChanges, 1);
    EXPECT_EQ(host.geometry.base_width, 240u);
    EXPECT_EQ(host.geometry.base_height, 224u);
    EXPECT_EQ(host.geometry.max_width, 256u);
    // A change that keeps the crop tells no new size.
    host.optionValues[TURBO_RATE] = "30";
    host.optionsChanged = true;
    runFrames(1);
    EXPECT_EQ(host.geometryChanges, 1);
    host.optionValues[CROP_LINES] = "disabled";
    host.optionsChanged = true;
    host.height = 240;
    runFrames(1);
    EXPECT_EQ(host.nullFrames, 0);
    EXPECT_EQ(host.geometryChanges, 2);
    EXPECT_EQ(host.geometry.base_height, 240u);
}

// netplay_pads.s counts at $00 and $01 the presses on pads 1 and 2 (a button
// down that was up the frame before), and keeps at $02 and $03 the pads as
// last read, A in bit 7 and B in bit 6.
TEST_F(LibretroCore, TurboXAndYPressAAndBAtTheRateOfItsOption) {
    const struct {
        const char* rate;
        int port;
        unsigned button;
        uint8_t padRead;
        int presses;  // in five seconds of the console's frames
    } cases[] = {
        {nullptr, 0, RETRO_DEVICE_ID_JOYPAD_X, 0x80, 75}, {"5", 0, RETRO_DEVICE_ID_JOYPAD_X, 0x80, 25},
        {"30", 0, RETRO_DEVICE_ID_JOYPAD_X, 0x80, 150},   {"15", 1, RETRO_DEVICE_ID_JOYPAD_Y, 0x40, 75},
        {"30", 1, RETRO_DEVICE_ID_JOYPAD_Y, 0x40, 150},   {"1000", 1, RETRO_DEVICE_ID_JOYPAD_Y, 0x40, 150},
        {"fast", 0, RETRO_DEVICE_ID_JOYPAD_X, 0x80, 75},
    };
    for (const auto& c : cases) {
        const std::string what = std::string("rate ") + (c.rate ? c.rate : "unset") + ", port " +
                                 std::to_string(c.port) + ", button " + std::to_string(c.button);
        host = Host{};
        if (c.rate) host.optionValues[TURBO_RATE] = c.rate;
        ASSERT_TRUE(load(rom("netplay_pads.nes")));
        runFrames(5);
        const uint8_t before = ram()[c.port];
        host.pads[c.port] = static_cast<uint16_t>(1 << c.button);
        std::vector<bool> seen(256);
        for (int frame = 0; frame < 301; frame++) {
            runFrames(1);
            seen[ram()[0x02 + c.port]] = true;
        }
        host.pads[c.port] = 0;
        runFrames(2);
        EXPECT_NEAR(ram()[c.port] - before, c.presses, 1.0) << what;
        for (int value = 0; value < 256; value++)
            EXPECT_EQ(seen[value], value == 0 || value == c.padRead) << what << ": the pad read " << value;
        EXPECT_EQ(ram()[1 - c.port], 0) << what << ": the other pad pressed nothing";
        core.unloadGame();
    }

    ASSERT_TRUE(load(rom("netplay_pads.nes")));
    for (unsigned port = 0; port < 2; port++)
        for (const auto& [button, name] :
             {std::pair<unsigned, std::string>{RETRO_DEVICE_ID_JOYPAD_X, "Turbo A"},
              {RETRO_DEVICE_ID_JOYPAD_Y, "Turbo B"}}) {
            bool described = false;
            for (const retro_input_descriptor& d : host.inputDescriptors)
                described = described || (d.port == port && d.device == RETRO_DEVICE_JOYPAD &&
                                          d.id == button && d.description == name);
            EXPECT_TRUE(described) << name << " on port " << port;
        }
}

// The byte a front end reads at a CPU address through the memory map, as
// libretro lays descriptors out (select, then the disconnected bits taken
// out); null where no descriptor maps it.
const retro_memory_descriptor* descriptorOf(size_t address) {
    for (const retro_memory_descriptor& d : host.memoryMap) {
        const bool selected = d.select ? (address & d.select) == (d.start & d.select)
                                       : address >= d.start && address < d.start + d.len;
        if (selected && ((address - d.start) & ~d.disconnect) < d.len) return &d;
    }
    return nullptr;
}
const uint8_t* mappedByte(size_t address) {
    const retro_memory_descriptor* d = descriptorOf(address);
    if (!d) return nullptr;
    return static_cast<const uint8_t*>(d->ptr) + d->offset + ((address - d->start) & ~d->disconnect);
}

TEST_F(LibretroCore, MapsTheWholeAddressSpaceButTheRegisters) {
    // cart_ram.nes: 16 KiB of program ROM and battery RAM. A 32 KiB image
    // of bytes that tell their place, without a battery.
    std::vector<uint8_t> big(16 + 32768 + 8192);
    const uint8_t header[] = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0};
    std::memcpy(big.data(), header, sizeof header);
    for (size_t i = 0; i < 32768; i++) big[16 + i] = static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 14));
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t programSize;
        bool batteryRam;
    } cases[] = {{"cart_ram.nes", readFile(rom("cart_ram.nes")), 16384, true},
                 {"big.nes", big, 32768, false}};
    for (const auto& c : cases) {
        host = Host{};
        image = c.bytes;
        const retro_game_info game{c.name, image.data(), image.size(), nullptr};
        ASSERT_TRUE(core.loadGame(&game)) << c.name;
        const uint8_t* saveRam = static_cast<const uint8_t*>(core.memoryData(RETRO_MEMORY_SAVE_RAM));
        int wrong = 0;
        for (size_t address = 0; address < 0x10000; address++) {
            const uint8_t* byte = mappedByte(address);
            const uint8_t* expected = nullptr;
            if (address < 0x2000)
                expected = ram() + (address & 0x7FF);
            else if (address >= 0x6000 && address < 0x8000 && c.batteryRam)
                expected = saveRam + (address - 0x6000);
            if (address >= 0x8000) {
                const bool right = byte && *byte == image[16 + (address - 0x8000) % c.programSize] &&
                                   (descriptorOf(address)->flags & RETRO_MEMDESC_CONST);
                if (!right && wrong++ < 5)
                    ADD_FAILURE() << c.name << ": program ROM at $" << std::hex << address;
            } else if (byte != expected && wrong++ < 5) {
                ADD_FAILURE() << c.name << ": $" << std::hex << address
                              << (expected ? " not mapped where it is" : " mapped (registers, none)");
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
        core.unloadGame();
    }
}

// two_machines.s lets the audio unit's frame interrupt through: on the
// faithful machine it reaches the handler, which sets $0610; the line
// machine raises no interrupt, so $0610 stays 0.
constexpr uint16_t FRAME_IRQ_SEEN = 0x0610;

TEST_F(LibretroCore, PlaysTheMachineItsOptionNamesFromTheGamesLoad) {
    const struct {
        const char* value;  // null: the front end gives no answer
        uint8_t frameIrqSeen;
        const char* logged;
    } cases[] = {
        {nullptr, 1, "Machine: faithful"},
        {"faithful", 1, "Machine: faithful"},
        {"line", 0, "Machine: line"},
        {"something else", 1, "Machine: faithful"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "no answer");
        host = Host{};
        if (c.value) host.optionValues[MACHINE] = c.value;
        ASSERT_TRUE(load(rom("two_machines.nes")));
        EXPECT_NE(host.log.find(c.logged), std::string::npos) << host.log;
        runFrames(5);
        EXPECT_EQ(ram()[FRAME_IRQ_SEEN], c.frameIrqSeen);
        core.unloadGame();
    }
}

// A change of the option waits for the reset, which starts the game on the
// other machine at its power-on; the state size the front end was told
// holds for both machines' states, and a state of the machine that no
// longer runs is refused and changes nothing.
TEST_F(LibretroCore, ChangesMachineAtTheResetAfterTheOptionChanges) {
    ASSERT_TRUE(load(rom("two_machines.nes")));
    const size_t size = core.serializeSize();
    runFrames(5);
    ASSERT_EQ(ram()[FRAME_IRQ_SEEN], 1);
    const std::vector<uint8_t> faithfulState = state();

    host.optionValues[MACHINE] = "line";
    host.optionsChanged = true;
    runFrames(5);
    EXPECT_EQ(host.log.find("Machine: line"), std::string::npos) << "changed before the reset";
    core.reset();
    EXPECT_NE(host.log.find("Machine: line"), std::string::npos) << host.log;
    runFrames(5);
    EXPECT_EQ(ram()[FRAME_IRQ_SEEN], 0);
    EXPECT_EQ(core.serializeSize(), size);
    const std::vector<uint8_t> lineState = state();
    ASSERT_EQ(lineState.size(), size);

    host.log.clear();
    EXPECT_FALSE(core.unserialize(faithfulState.data(), faithfulState.size()));
    EXPECT_NE(host.log.find("State is for the other machine (line or faithful)"), std::string::npos)
        << host.log;
    EXPECT_EQ(state(), lineState);

    // A reset with the option unchanged stays on the machine; back to the
    // faithful one, its own state loads again.
    core.reset();
    runFrames(5);
    EXPECT_EQ(ram()[FRAME_IRQ_SEEN], 0);
    host.optionValues[MACHINE] = "faithful";
    core.reset();
    runFrames(5);
    EXPECT_EQ(ram()[FRAME_IRQ_SEEN], 1);
    EXPECT_TRUE(core.unserialize(faithfulState.data(), faithfulState.size()));
    EXPECT_FALSE(core.unserialize(lineState.data(), lineState.size()));
}

}  // namespace

// The light gun on port 2 is the Zapper (tests/roms/zapper.s keeps at $20
// whether a read saw light and at $25 whether one saw the trigger): its
// screen position runs across the picture handed over, the crop options
// considered; off the screen it sees nothing, and its reload pulls the
// trigger aimed off the picture. A pad plugged back reads as one again.
TEST_F(LibretroCore, TheLightGunOnPort2IsTheZapper) {
    // The screen position of the middle of a pixel of `shown`.
    auto screen = [](int pixel, int shown) {
        return static_cast<int16_t>((2 * pixel + 1) * 0xFFFF / (2 * shown) - 0x7FFF);
    };
    struct Case {
        const char* what;
        bool cropLines;
        int16_t x, y;
        bool trigger, offscreen, reload;
        uint8_t seen, pulled;
    };
    const Case cases[] = {
        {"white, pulled", false, screen(128, 256), screen(60, 240), true, false, false, 1, 0x10},
        {"white, released", false, screen(128, 256), screen(60, 240), false, false, false, 1, 0},
        {"black, pulled", false, screen(128, 256), screen(200, 240), true, false, false, 0, 0x10},
        {"the white row above the middle", false, screen(0, 256), screen(119, 240), false, false, false, 1,
         0},
        {"the black row below it", false, screen(0, 256), screen(120, 240), false, false, false, 0, 0},
        // Cropped, the shown picture's row 111 is the console's 119 (white), 112 its 120.
        {"cropped: row 111 shown", true, screen(0, 240), screen(111, 224), false, false, false, 1, 0},
        {"cropped: row 112 shown", true, screen(0, 240), screen(112, 224), false, false, false, 0, 0},
        {"off the screen", false, screen(128, 256), screen(60, 240), true, true, false, 0, 0x10},
        {"off the screen (-0x8000)", false, -0x8000, -0x8000, false, false, false, 0, 0},
        {"reload", false, screen(128, 256), screen(60, 240), false, false, true, 0, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host = Host{};
        if (c.cropLines) {
            host.optionValues[CROP_LINES] = "enabled";
            host.optionValues[CROP_COLUMNS] = "enabled";
            host.width = 240;
            host.height = 224;
        }
        ASSERT_TRUE(load(rom("zapper.nes")));
        core.setPortDevice(1, RETRO_DEVICE_LIGHTGUN);
        host.gunX = c.x;
        host.gunY = c.y;
        host.gunTrigger = c.trigger;
        host.gunOffscreen = c.offscreen;
        host.gunReload = c.reload;
        runFrames(8);
        EXPECT_EQ(ram()[0x20], c.seen);
        EXPECT_EQ(ram()[0x25], c.pulled);
        core.unloadGame();
    }
    EXPECT_NE(host.log.find("Zapper in port 2"), std::string::npos) << host.log;
    bool described = false;
    for (const retro_input_descriptor& d : host.inputDescriptors)
        described = described || (d.port == 1 && d.device == RETRO_DEVICE_LIGHTGUN &&
                                  d.id == RETRO_DEVICE_ID_LIGHTGUN_TRIGGER);
    EXPECT_TRUE(described) << "the Zapper's trigger is described";

    // A pad in port 2 again: the program's reads see its bits, not the gun's.
    host = Host{};
    ASSERT_TRUE(load(rom("zapper.nes")));
    core.setPortDevice(1, RETRO_DEVICE_LIGHTGUN);
    core.setPortDevice(1, RETRO_DEVICE_JOYPAD);
    host.gunTrigger = true;
    runFrames(8);
    EXPECT_EQ(ram()[0x25], 0);
}

// The option Port 2 plugs the Zapper in whatever port 2's device type says:
// the Zapper is there when the option or the device type names it. Aimed
// at the black half with its trigger pulled, the Zapper's reads see the
// trigger and no light; a pad's (or an empty port's) see light (bit 3
// clear) and no trigger.
TEST_F(LibretroCore, TheOptionPort2PlugsTheZapperWhateverTheDeviceType) {
    const int16_t blackRow = static_cast<int16_t>(0x4000);  // row 180 or so
    auto aimAtBlack = [blackRow] {
        host.gunY = blackRow;
        host.gunTrigger = true;
    };
    auto zapperRead = [this] { return ram()[0x20] == 0 && ram()[0x25] == 0x10; };
    auto padRead = [this] { return ram()[0x20] == 1 && ram()[0x25] == 0; };
    const struct {
        const char* option;
        unsigned device;
        bool zapper;
    } cases[] = {
        {nullptr, RETRO_DEVICE_JOYPAD, false},
        {"pad", RETRO_DEVICE_JOYPAD, false},
        {"pad", RETRO_DEVICE_LIGHTGUN, true},
        {"zapper", RETRO_DEVICE_JOYPAD, true},
        {"zapper", RETRO_DEVICE_NONE, true},
        {"zapper", RETRO_DEVICE_LIGHTGUN, true},
        {"something else", RETRO_DEVICE_JOYPAD, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("option ") + (c.option ? c.option : "unset") + ", device " +
                     std::to_string(c.device));
        host = Host{};
        if (c.option) host.optionValues[PORT2] = c.option;
        ASSERT_TRUE(load(rom("zapper.nes")));
        core.setPortDevice(1, c.device);
        aimAtBlack();
        runFrames(8);
        EXPECT_EQ(zapperRead(), c.zapper);
        EXPECT_EQ(padRead(), !c.zapper);
        core.unloadGame();
    }

    // Changed during the game, from the next frame, with the device type
    // left a RetroPad: the option plugs the Zapper in, and takes it away.
    host = Host{};
    ASSERT_TRUE(load(rom("zapper.nes")));
    core.setPortDevice(1, RETRO_DEVICE_JOYPAD);
    aimAtBlack();
    runFrames(8);
    EXPECT_TRUE(padRead());
    host.optionValues[PORT2] = "zapper";
    host.optionsChanged = true;
    runFrames(3);
    EXPECT_TRUE(zapperRead());
    EXPECT_NE(host.log.find("Zapper in port 2"), std::string::npos) << host.log;
    // The state's size told at load holds a state saved with the Zapper,
    // which loads back.
    std::vector<uint8_t> state(core.serializeSize());
    ASSERT_TRUE(core.serialize(state.data(), state.size()));
    EXPECT_TRUE(core.unserialize(state.data(), state.size()));
    // Naming the device type again keeps the Zapper the option plugged in.
    host.log.clear();
    core.setPortDevice(1, RETRO_DEVICE_JOYPAD);
    runFrames(3);
    EXPECT_TRUE(zapperRead());
    EXPECT_EQ(host.log.find("in port 2"), std::string::npos) << "nothing changed: " << host.log;
    // Back to "pad": the RetroPad the device type names.
    host.optionValues[PORT2] = "pad";
    host.optionsChanged = true;
    runFrames(3);
    EXPECT_TRUE(padRead());
    EXPECT_NE(host.log.find("Pad in port 2"), std::string::npos) << host.log;
    // A state saved with the Zapper, loaded while the pad is plugged in.
    EXPECT_TRUE(core.unserialize(state.data(), state.size()));
}
