// The libretro core: lumavox in RetroArch or any other libretro front end.
// One session plays the game the front end loads; each retro_run is one
// frame with both RetroPads, its picture handed over as it is (XRGB8888,
// 256x240, or less of it when the player crops its edges) and its sound on
// both channels.
#include <libretro.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/apu_output.h"
#include "machine/timing.h"
#include "session/session.h"
#include "session/turbo.h"
#include "states/state_format.h"

namespace {

// The sound's rate: the audio unit's own first rate (48000 Hz), the one the
// headless runner's sound files have. The front end resamples it to its
// device and its display's rate, however far those are from the console's.
constexpr double SAMPLE_RATE = ApuOutput::DEFAULT_SAMPLE_RATE;

// A RetroPad button and the console pad's button it plays (its bit in the
// pad byte: controller.h), with the name the front end shows for it.
struct Button {
    unsigned retroId;
    PadButton padButton;
    const char* name;
};
constexpr Button BUTTONS[] = {
    {RETRO_DEVICE_ID_JOYPAD_A, PAD_A, "A"},
    {RETRO_DEVICE_ID_JOYPAD_B, PAD_B, "B"},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, PAD_SELECT, "Select"},
    {RETRO_DEVICE_ID_JOYPAD_START, PAD_START, "Start"},
    {RETRO_DEVICE_ID_JOYPAD_UP, PAD_UP, "Up"},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, PAD_DOWN, "Down"},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, PAD_LEFT, "Left"},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, PAD_RIGHT, "Right"},
};
constexpr unsigned PORTS = 2;

// The turbo buttons: RetroPad X fires A and Y fires B, as NES cores lay them
// out (X above A, Y beside B), at the rate of the option below.
constexpr Button TURBO_BUTTONS[] = {
    {RETRO_DEVICE_ID_JOYPAD_X, PAD_A, "Turbo A"},
    {RETRO_DEVICE_ID_JOYPAD_Y, PAD_B, "Turbo B"},
};

// Port 2's Zapper is the front end's light gun (port 2's device type
// "Zapper", or the option below): aimed by its screen position, which runs
// from -SCREEN_EDGE to SCREEN_EDGE across the picture handed over (the part
// the crop options leave), fired by its trigger. Its reload (shooting off the screen)
// pulls the trigger aimed off the picture, as a player shoots away from
// the television.
constexpr unsigned ZAPPER_PORT = 1;
constexpr int SCREEN_EDGE = 0x7FFF;
struct GunInput {
    unsigned retroId;
    const char* name;
};
constexpr GunInput GUN_INPUTS[] = {
    {RETRO_DEVICE_ID_LIGHTGUN_TRIGGER, "Zapper trigger"},
    {RETRO_DEVICE_ID_LIGHTGUN_RELOAD, "Zapper trigger, aimed off the picture"},
};

// The front end's callbacks.
retro_environment_t environment;
retro_video_refresh_t videoRefresh;
retro_audio_sample_batch_t audioSampleBatch;
retro_input_poll_t inputPoll;
retro_input_state_t inputState;
retro_log_printf_t logLine;

// Without a log interface from the front end, lines go to standard error.
void logToStderr(retro_log_level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// The game being played: null before retro_load_game and after retro_unload_game.
std::unique_ptr<Session> session;
// A state's size for this game, which stays the same while it is loaded.
size_t stateSize = 0;
std::vector<uint8_t> stateBuffer;
std::vector<int16_t> mono;
std::vector<int16_t> stereo;
// The memory map handed to the front end; it points into the session.
std::vector<retro_memory_descriptor> memoryDescriptors;

// The core's options, as RetroArch shows them under Options. Cropping
// shrinks the picture handed over (RetroArch scales what is left to fill
// its window), eight lines off the top and the bottom, eight columns off
// the left and the right, each on its own.
constexpr const char* CROP_LINES_KEY = "lumavox_crop_top_bottom";
constexpr const char* CROP_COLUMNS_KEY = "lumavox_crop_left_right";
constexpr const char* TURBO_RATE_KEY = "lumavox_turbo_rate";
// Which machine plays the game: the faithful one (the console dot by dot)
// unless the player chooses the line machine. A change takes effect when a
// game loads or the front end resets it.
constexpr const char* MACHINE_KEY = "lumavox_machine";
constexpr const char* FAITHFUL = "faithful";
constexpr const char* LINE = "line";
// Port 2's Zapper as an option, beside port 2's device type: the Zapper is
// plugged in when either names it. With the option at "pad" the device type
// decides (a pad unless it is None or Zapper).
constexpr const char* PORT2_KEY = "lumavox_port2";
constexpr const char* PORT2_PAD = "pad";
constexpr const char* PORT2_ZAPPER = "zapper";
constexpr unsigned CROP = 8;
constexpr const char* OFF = "disabled";
constexpr const char* ON = "enabled";

struct Options {
    unsigned cropLines = 0;    // off the top, and as many off the bottom
    unsigned cropColumns = 0;  // off the left, and as many off the right
    bool zapper = false;       // the Zapper in port 2, whatever its device type
};
Options options;
Turbo turbo;
// Port 2's device type as the front end last named it (a RetroPad when a
// game loads).
unsigned port2Device = RETRO_DEVICE_JOYPAD;

unsigned pictureWidth() { return Session::PICTURE_WIDTH - 2 * options.cropColumns; }
unsigned pictureHeight() { return Session::PICTURE_HEIGHT - 2 * options.cropLines; }

// The options' definitions, made once: the turbo rate's values are the
// numbers from Turbo::MIN_RATE to MAX_RATE.
std::vector<retro_core_option_v2_definition>& optionDefinitions() {
    static std::vector<std::string> rates;
    static std::vector<retro_core_option_v2_definition> definitions;
    if (!definitions.empty()) return definitions;
    for (int rate = Turbo::MIN_RATE; rate <= Turbo::MAX_RATE; rate++) rates.push_back(std::to_string(rate));
    static const std::string defaultRate = std::to_string(Turbo::DEFAULT_RATE);
    const retro_core_option_v2_definition fixed[] = {
        {MACHINE_KEY,
         "Machine (applied at load or reset)",
         nullptr,
         "Faithful: the console as it behaves, dot by dot, for testing a game before it goes on a cartridge. "
         "Line: the fast machine that draws a line at a time. Takes effect when the game loads or is reset.",
         nullptr,
         nullptr,
         {{FAITHFUL, "Faithful"}, {LINE, "Line"}, {nullptr, nullptr}},
         FAITHFUL},
        {CROP_LINES_KEY,
         "Crop top and bottom 8 lines",
         nullptr,
         "Leaves out the picture's top 8 and bottom 8 lines, which a television hides: 224 lines are left.",
         nullptr,
         nullptr,
         {{OFF, nullptr}, {ON, nullptr}, {nullptr, nullptr}},
         OFF},
        {CROP_COLUMNS_KEY,
         "Crop left and right 8 columns",
         nullptr,
         "Leaves out the picture's left 8 and right 8 columns: 240 columns are left.",
         nullptr,
         nullptr,
         {{OFF, nullptr}, {ON, nullptr}, {nullptr, nullptr}},
         OFF},
        {PORT2_KEY,
         "Port 2",
         nullptr,
         "Zapper: the light gun in port 2, aimed by RetroArch's light gun, whatever port 2's device type "
         "says. Pad: port 2 holds what its device type says (a RetroPad unless it is set to None or "
         "Zapper).",
         nullptr,
         nullptr,
         {{PORT2_PAD, "Pad (as its device type says)"}, {PORT2_ZAPPER, "Zapper"}, {nullptr, nullptr}},
         PORT2_PAD},
    };
    definitions.assign(std::begin(fixed), std::end(fixed));
    retro_core_option_v2_definition rate{TURBO_RATE_KEY,
                                         "Turbo rate (presses a second)",
                                         nullptr,
                                         "How often turbo A (X) and turbo B (Y) press A and B while held.",
                                         nullptr,
                                         nullptr,
                                         {},
                                         defaultRate.c_str()};
    static_assert(Turbo::MAX_RATE - Turbo::MIN_RATE + 1 < RETRO_NUM_CORE_OPTION_VALUES_MAX, "rates fit");
    for (size_t i = 0; i < rates.size(); i++) rate.values[i] = {rates[i].c_str(), nullptr};
    definitions.push_back(rate);
    definitions.push_back({});
    return definitions;
}

// Declares the options: as definitions to a front end that takes them
// (RetroArch 1.14 does), else as the older "Description; default|other"
// variables.
void declareOptions() {
    unsigned version = 0;
    auto& definitions = optionDefinitions();
    if (environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2) {
        retro_core_options_v2 declared{nullptr, definitions.data()};
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &declared);
        return;
    }
    static std::vector<std::string> texts;
    static std::vector<retro_variable> variables;
    texts.clear();
    variables.clear();
    for (const auto& definition : definitions) {
        if (!definition.key) break;
        std::string text = std::string(definition.desc) + "; " + definition.default_value;
        for (const retro_core_option_value* value = definition.values; value->value; value++)
            if (std::strcmp(value->value, definition.default_value) != 0)
                text += std::string("|") + value->value;
        texts.push_back(text);
    }
    for (size_t i = 0; i < texts.size(); i++) variables.push_back({definitions[i].key, texts[i].c_str()});
    variables.push_back({nullptr, nullptr});
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, variables.data());
}

// An option's value as the front end has it; null when it does not say.
const char* optionValue(const char* key) {
    retro_variable variable{key, nullptr};
    return environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable) ? variable.value : nullptr;
}

// Reads the options. True when the picture's size changed.
bool readOptions() {
    const Options before = options;
    const char* lines = optionValue(CROP_LINES_KEY);
    const char* columns = optionValue(CROP_COLUMNS_KEY);
    options.cropLines = lines && std::strcmp(lines, ON) == 0 ? CROP : 0;
    options.cropColumns = columns && std::strcmp(columns, ON) == 0 ? CROP : 0;
    const char* port2 = optionValue(PORT2_KEY);
    options.zapper = port2 && std::strcmp(port2, PORT2_ZAPPER) == 0;
    // A rate that is not a number is the default; a number outside the
    // rates is taken as the nearer end.
    const char* rate = optionValue(TURBO_RATE_KEY);
    char* end = nullptr;
    const long number = rate ? std::strtol(rate, &end, 10) : 0;
    turbo.setRate(rate && end != rate && *end == '\0' ? static_cast<int>(std::clamp(number, 0L, 1000L))
                                                      : Turbo::DEFAULT_RATE);
    return options.cropLines != before.cropLines || options.cropColumns != before.cropColumns;
}

// The machine the option names: the faithful one unless it says line.
MachineModel optionMachine() {
    const char* machine = optionValue(MACHINE_KEY);
    return machine && std::strcmp(machine, LINE) == 0 ? MachineModel::LINE : MachineModel::FAITHFUL;
}

// The machine the option names runs from its power-on. False when it runs
// already: nothing changes then.
bool chooseMachine() {
    const MachineModel chosen = optionMachine();
    if (session->model() == chosen) return false;
    session->chooseModel(chosen);
    session->fullReset();
    return true;
}

// What port 2 holds: the Zapper when its option or its device type names
// it, else what the device type says.
ControllerType port2Type() {
    const unsigned kind = port2Device & RETRO_DEVICE_MASK;
    if (options.zapper || kind == RETRO_DEVICE_LIGHTGUN) return ZAPPER;
    return kind == RETRO_DEVICE_NONE ? DISCONNECTED : STANDARD;
}

// Plugs into port 2 what it should hold. Naming what it holds already
// changes nothing: the pad keeps its place in a read under way.
void plugPort2() {
    const ControllerType type = port2Type();
    if (session->controller2.type == type) return;
    session->setController2(type);
    logLine(RETRO_LOG_INFO, "%s\n", Session::port2Message(type).c_str());
}

void logMachine() {
    logLine(RETRO_LOG_INFO, "Machine: %s\n", session->model() == MachineModel::LINE ? LINE : FAITHFUL);
}

void fillGeometry(retro_game_geometry& geometry) {
    geometry.base_width = pictureWidth();
    geometry.base_height = pictureHeight();
    geometry.max_width = Session::PICTURE_WIDTH;
    geometry.max_height = Session::PICTURE_HEIGHT;
    // Square pixels, as the window shows them.
    geometry.aspect_ratio = 0.0f;
}

// Options changed in the front end's menu take effect from the next frame;
// a new crop tells the front end the picture's new size.
void updateOptions() {
    bool changed = false;
    if (!environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &changed) || !changed) return;
    const bool resized = readOptions();
    plugPort2();
    if (!resized) return;
    retro_game_geometry geometry{};
    fillGeometry(geometry);
    environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &geometry);
}

uint8_t readPad(unsigned port) {
    uint8_t pad = 0;
    for (const Button& button : BUTTONS)
        if (inputState(port, RETRO_DEVICE_JOYPAD, 0, button.retroId)) pad |= padBit(button.padButton);
    uint8_t turboHeld = 0;
    for (const Button& button : TURBO_BUTTONS)
        if (inputState(port, RETRO_DEVICE_JOYPAD, 0, button.retroId)) turboHeld |= padBit(button.padButton);
    // The frame about to run: the machine's own count, which saved states
    // keep, so rewind, run-ahead and netplay fire the same presses.
    return pad | turbo.pad(turboHeld, session->frameNumber());
}

// A screen coordinate of the light gun (-SCREEN_EDGE..SCREEN_EDGE across
// `shown` pixels) as the pixel it falls on, or -1 outside them.
int gunPixel(int16_t screen, unsigned shown) {
    if (screen < -SCREEN_EDGE) return -1;          // -0x8000: the front end's "off the screen"
    const long from = long{screen} + SCREEN_EDGE;  // 0 .. 2 * SCREEN_EDGE
    return static_cast<int>(std::min<long>(from * shown / (2L * SCREEN_EDGE + 1), shown - 1));
}

// The light gun in port 2, as the Zapper's aim and trigger.
ZapperInput readZapper() {
    auto gun = [](unsigned id) { return inputState(ZAPPER_PORT, RETRO_DEVICE_LIGHTGUN, 0, id); };
    if (gun(RETRO_DEVICE_ID_LIGHTGUN_RELOAD)) return ZapperInput::aimedAt(-1, -1, true);
    const bool pulled = gun(RETRO_DEVICE_ID_LIGHTGUN_TRIGGER) != 0;
    if (gun(RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN)) return ZapperInput::aimedAt(-1, -1, pulled);
    const int x = gunPixel(gun(RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X), pictureWidth());
    const int y = gunPixel(gun(RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y), pictureHeight());
    if (x < 0 || y < 0) return ZapperInput::aimedAt(-1, -1, pulled);
    return ZapperInput::aimedAt(x + static_cast<int>(options.cropColumns),
                                y + static_cast<int>(options.cropLines), pulled);
}

// RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE's audio bit; true when the front
// end does not say. The picture is handed over whatever it says.
bool audioWanted() {
    int enable = 0;
    if (!environment(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &enable)) return true;
    return (enable & 2) != 0;
}

void sendSamples() {
    session->takeSamples(mono);
    if (mono.empty() || !audioWanted()) return;
    stereo.resize(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); i++) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    size_t sent = 0;
    while (sent < mono.size()) {
        const size_t taken = audioSampleBatch(stereo.data() + 2 * sent, mono.size() - sent);
        if (taken == 0) break;
        sent += taken;
    }
}

void describeInput() {
    std::vector<retro_input_descriptor> descriptors;
    for (unsigned port = 0; port < PORTS; port++)
        for (const Button& button : BUTTONS)
            descriptors.push_back({port, RETRO_DEVICE_JOYPAD, 0, button.retroId, button.name});
    for (unsigned port = 0; port < PORTS; port++)
        for (const Button& button : TURBO_BUTTONS)
            descriptors.push_back({port, RETRO_DEVICE_JOYPAD, 0, button.retroId, button.name});
    for (const GunInput& input : GUN_INPUTS)
        descriptors.push_back({ZAPPER_PORT, RETRO_DEVICE_LIGHTGUN, 0, input.retroId, input.name});
    descriptors.push_back({0, 0, 0, 0, nullptr});
    environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, descriptors.data());
}

// The CPU's address space as the CPU sees it, but for the registers
// ($2000-$5FFF, which change what they are read for): work RAM at $0000
// (seen four times up to $1FFF: address lines 11 and 12 do not reach it),
// the board's battery RAM at $6000 when it has some, and program ROM at
// $8000-$FFFF (a 16 KiB image seen twice), so that achievement tools read
// whatever of those addresses they ask for.
void describeMemory() {
    memoryDescriptors.clear();
    retro_memory_descriptor ram{};
    ram.flags = RETRO_MEMDESC_SYSTEM_RAM;
    ram.ptr = session->workRam();
    ram.start = 0x0000;
    ram.select = 0xFFFF & ~Session::WORK_RAM_END;
    ram.disconnect = Session::WORK_RAM_END & ~(Session::WORK_RAM_SIZE - 1);
    ram.len = Session::WORK_RAM_SIZE;
    memoryDescriptors.push_back(ram);
    if (uint8_t* saveRam = session->cartridgeRam()) {
        retro_memory_descriptor board{};
        board.flags = RETRO_MEMDESC_SAVE_RAM;
        board.ptr = saveRam;
        board.start = Session::CARTRIDGE_RAM_START;
        board.len = session->cartridgeRamSize();
        memoryDescriptors.push_back(board);
    }
    if (const uint8_t* program = session->programMemory()) {
        retro_memory_descriptor rom{};
        rom.flags = RETRO_MEMDESC_CONST;
        rom.ptr = const_cast<uint8_t*>(program);
        rom.start = Session::PROGRAM_START;
        rom.len = 0x10000 - Session::PROGRAM_START;
        memoryDescriptors.push_back(rom);
    }
    retro_memory_map map{memoryDescriptors.data(), static_cast<unsigned>(memoryDescriptors.size())};
    environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

}  // namespace

RETRO_API unsigned retro_api_version() { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t callback) {
    environment = callback;
    retro_log_callback log{};
    logLine = environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log) && log.log ? log.log : logToStderr;
    // A port holds a pad or nothing ("None" in the front end's menu); port
    // 2 also takes the Zapper (as does its option).
    static const retro_controller_description pads[] = {
        {"RetroPad", RETRO_DEVICE_JOYPAD}, {"None", RETRO_DEVICE_NONE}, {"Zapper", RETRO_DEVICE_LIGHTGUN}};
    static const retro_controller_info ports[] = {{pads, 2}, {pads, 3}, {nullptr, 0}};
    environment(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info*>(ports));
    declareOptions();
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t callback) { videoRefresh = callback; }
// Every sample goes through the batch callback.
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t callback) {
    audioSampleBatch = callback;
}
RETRO_API void retro_set_input_poll(retro_input_poll_t callback) { inputPoll = callback; }
RETRO_API void retro_set_input_state(retro_input_state_t callback) { inputState = callback; }

RETRO_API void retro_init() {}
RETRO_API void retro_deinit() { session.reset(); }

RETRO_API void retro_get_system_info(retro_system_info* info) {
    *info = {};
    info->library_name = "lumavox";
    info->library_version = LUMAVOX_VERSION;
    info->valid_extensions = "nes";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    *info = {};
    fillGeometry(info->geometry);
    info->timing.fps = timing::FRAME_RATE;
    info->timing.sample_rate = SAMPLE_RATE;
}

RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
    if (!session || port >= PORTS) return;
    if (port == ZAPPER_PORT) {
        port2Device = device;
        plugPort2();
        return;
    }
    // Naming the device the port already holds changes nothing: the pad
    // keeps its place in a read under way.
    const ControllerType type = (device & RETRO_DEVICE_MASK) == RETRO_DEVICE_NONE ? DISCONNECTED : STANDARD;
    if (session->controller1.type != type) session->setController1(type);
}

RETRO_API bool retro_load_game(const retro_game_info* game) {
    if (!game) return false;
    // The machine's picture is 32-bit words, 0xAARRGGBB: without XRGB8888
    // the front end would read them as 0RGB1555.
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        logLine(RETRO_LOG_ERROR, "The front end cannot show XRGB8888 pictures\n");
        return false;
    }
    auto loaded = std::make_unique<Session>();
    const std::string name = game->path ? game->path : "";
    const bool ok = game->data ? loaded->loadBytes(static_cast<const uint8_t*>(game->data), game->size, name)
                               : loaded->loadFile(name);
    const std::string& note = loaded->loadNote();
    if (!ok) {
        logLine(RETRO_LOG_ERROR, "%s\n", loaded->loadMessage().c_str());
        if (!note.empty()) logLine(RETRO_LOG_ERROR, "%s\n", note.c_str());
        return false;
    }
    logLine(RETRO_LOG_INFO, "%s\n", loaded->loadMessage().c_str());
    if (!note.empty()) logLine(RETRO_LOG_WARN, "%s\n", note.c_str());
    session = std::move(loaded);
    session->setController1(STANDARD);
    session->setController2(STANDARD);
    port2Device = RETRO_DEVICE_JOYPAD;
    session->setSampleRate(SAMPLE_RATE);
    readOptions();
    // The front end keeps one state size for the game: the larger of the
    // two machines' states, so that a reset onto the other machine keeps it.
    stateSize = 0;
    for (const MachineModel model : {MachineModel::LINE, MachineModel::FAITHFUL}) {
        session->chooseModel(model);
        session->fullReset();
        session->saveState(stateBuffer);
        stateSize = std::max(stateSize, stateBuffer.size());
    }
    if (!chooseMachine()) session->fullReset();
    logMachine();
    // The Zapper, when its option plugs it in, after the sizes were measured
    // with a pad in each port.
    plugPort2();
    describeInput();
    describeMemory();
    bool achievements = true;
    environment(RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS, &achievements);
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game() {
    session.reset();
    memoryDescriptors.clear();
    stateSize = 0;
}

RETRO_API unsigned retro_get_region() { return RETRO_REGION_NTSC; }

RETRO_API void retro_run() {
    if (!session) return;
    updateOptions();
    inputPoll();
    const uint8_t pad1 = readPad(0);
    const uint8_t pad2 = session->zapperPlugged() ? 0 : readPad(1);
    if (session->zapperPlugged()) session->setZapper(readZapper());
    // No run-ahead of the session's own: the front end has its own.
    session->runFrame(pad1, pad2, 0);
    // Always the frame just made, never a repeat of the last one, even when
    // the front end says it will not show it: it may still save it.
    // A cropped picture is the part left, its rows as far apart as the whole one's.
    const uint32_t* picture =
        session->picture() + options.cropLines * Session::PICTURE_WIDTH + options.cropColumns;
    videoRefresh(picture, pictureWidth(), pictureHeight(), Session::PICTURE_WIDTH * sizeof(uint32_t));
    sendSamples();
}

// A reset onto another machine (its option changed since the game began)
// is that machine's power-on.
RETRO_API void retro_reset() {
    if (!session) return;
    if (chooseMachine())
        logMachine();
    else
        session->pressReset();
}

// The front end asks the size once and keeps it (for rewind, run-ahead,
// netplay): it is the size of a state with a pad in each port, the most a
// state of the game takes (a Zapper keeps fewer bytes than a pad), whether
// port 2's option or its device type plugs the Zapper in or out during the
// game. A port with nothing in it, or the Zapper, saves fewer bytes: the state is
// followed by zeros to the size, and they are left out again when it is
// loaded.
RETRO_API size_t retro_serialize_size() { return stateSize; }

RETRO_API bool retro_serialize(void* data, size_t size) {
    if (!session) return false;
    session->saveState(stateBuffer);
    if (stateBuffer.size() > size) return false;
    std::memcpy(data, stateBuffer.data(), stateBuffer.size());
    std::memset(static_cast<uint8_t*>(data) + stateBuffer.size(), 0, size - stateBuffer.size());
    return true;
}

namespace {
// The length of the state at the start of data: its header and its sections
// up to the zeros that fill the rest (a section's tag is never 0).
size_t stateLength(const uint8_t* data, size_t size) {
    size_t at = StateFormat::HEADER_SIZE;
    while (at + StateFormat::SECTION_HEADER_SIZE <= size) {
        // Little-endian, as the state's words are.
        auto word = [data](size_t from) {
            return uint32_t{data[from]} | uint32_t{data[from + 1]} << 8 | uint32_t{data[from + 2]} << 16 |
                   uint32_t{data[from + 3]} << 24;
        };
        // The tag opens a section's header, the length of its contents ends it.
        const uint32_t tag = word(at),
                       length = word(at + StateFormat::SECTION_HEADER_SIZE - sizeof(uint32_t));
        if (tag == 0) break;
        if (length > size - at - StateFormat::SECTION_HEADER_SIZE) return size;
        at += StateFormat::SECTION_HEADER_SIZE + length;
    }
    if (at > size || std::any_of(data + at, data + size, [](uint8_t b) { return b != 0; })) return size;
    return at;
}
}  // namespace

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    if (!session) return false;
    // The machine takes only a whole state of this game and otherwise
    // changes nothing.
    const auto* bytes = static_cast<const uint8_t*>(data);
    const StateLoad result = session->loadState(bytes, stateLength(bytes, size));
    if (result == StateLoad::LOADED) return true;
    logLine(RETRO_LOG_ERROR, "%s\n", Session::stateLoadMessage(result, "the front end's state").c_str());
    return false;
}

RETRO_API void retro_cheat_reset() {
    if (session) session->removeCheats();
}

// RetroArch hands over a cheat's codes in the forms the console's `cheat`
// takes (six or eight letters, or ADDR=VALUE[?COMPARE]), several joined by
// '+' as its cheat files write them. It resets the cheats before it sets
// those enabled again, so a disabled one only needs taking off.
RETRO_API void retro_cheat_set(unsigned, bool enabled, const char* codes) {
    if (!session || !codes) return;
    std::string code;
    for (const char* at = codes;; at++) {
        if (*at != '+' && *at != '\0') {
            code += *at;
            continue;
        }
        if (!code.empty()) {
            if (!enabled)
                session->removeCheat(code);
            else if (!session->addCheat(code))
                logLine(RETRO_LOG_WARN, "Invalid cheat code: %s\n", code.c_str());
        }
        code.clear();
        if (*at == '\0') break;
    }
}

RETRO_API void* retro_get_memory_data(unsigned id) {
    if (!session) return nullptr;
    if (id == RETRO_MEMORY_SYSTEM_RAM) return session->workRam();
    if (id == RETRO_MEMORY_SAVE_RAM) return session->cartridgeRam();
    return nullptr;
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
    if (!session) return 0;
    if (id == RETRO_MEMORY_SYSTEM_RAM) return Session::WORK_RAM_SIZE;
    if (id == RETRO_MEMORY_SAVE_RAM) return session->cartridgeRamSize();
    return 0;
}
