// lumavox-libretro-bench: a small libretro host that loads cores with dlopen
// and runs each on the same ROM for a number of frames, as fast as it goes,
// then prints each core's frames per second of CPU time (and how many times
// faster the first core ran than each of the others).
//
//   lumavox-libretro-bench ROM FRAMES CORE.so [CORE.so ...] [--set KEY=VALUE ...]
//
// The host asks for nothing: no picture is copied, no sample is kept, the
// pads are never pressed. A core's options keep their defaults, but those
// given with --set (lumavox_machine=line runs lumavox's line machine); a
// core that does not know a key never asks for it. Each core gets the ROM's bytes and its path, and
// the pixel format it asks for. The CPU time counted is the process's while
// retro_run runs, nothing before or after it.

#include <dlfcn.h>
#include <libretro.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// The entry points a host calls, looked up by name.
struct CoreApi {
    void* handle = nullptr;
    void (*init)();
    void (*deinit)();
    void (*getSystemInfo)(retro_system_info*);
    void (*setEnvironment)(retro_environment_t);
    void (*setVideoRefresh)(retro_video_refresh_t);
    void (*setAudioSample)(retro_audio_sample_t);
    void (*setAudioSampleBatch)(retro_audio_sample_batch_t);
    void (*setInputPoll)(retro_input_poll_t);
    void (*setInputState)(retro_input_state_t);
    bool (*loadGame)(const retro_game_info*);
    void (*unloadGame)();
    void (*run)();
};

template <class Function>
bool lookUp(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function) std::fprintf(stderr, "%s\n", dlerror());
    return function != nullptr;
}

bool openCore(const char* path, CoreApi& core) {
    core.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!core.handle) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    void* h = core.handle;
    return lookUp(h, "retro_init", core.init) && lookUp(h, "retro_deinit", core.deinit) &&
           lookUp(h, "retro_get_system_info", core.getSystemInfo) &&
           lookUp(h, "retro_set_environment", core.setEnvironment) &&
           lookUp(h, "retro_set_video_refresh", core.setVideoRefresh) &&
           lookUp(h, "retro_set_audio_sample", core.setAudioSample) &&
           lookUp(h, "retro_set_audio_sample_batch", core.setAudioSampleBatch) &&
           lookUp(h, "retro_set_input_poll", core.setInputPoll) &&
           lookUp(h, "retro_set_input_state", core.setInputState) &&
           lookUp(h, "retro_load_game", core.loadGame) && lookUp(h, "retro_unload_game", core.unloadGame) &&
           lookUp(h, "retro_run", core.run);
}

// What the callbacks saw of the core running now.
long framesShown = 0;

void logLine(retro_log_level level, const char* format, ...) {
    if (level < RETRO_LOG_WARN) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// The options given with --set, by key.
std::vector<std::pair<std::string, std::string>> coreOptions;

bool environment(unsigned command, void* data) {
    switch (command) {
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* variable = static_cast<retro_variable*>(data);
            for (const auto& [key, value] : coreOptions) {
                if (variable->key && key == variable->key) {
                    variable->value = value.c_str();
                    return true;
                }
            }
            return false;
        }
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            return true;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback*>(data)->log = logLine;
            return true;
        // Some cores refuse to load a game without these folders; none is
        // written to while the benchmark runs.
        case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
        case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
            *static_cast<const char**>(data) = ".";
            return true;
        case RETRO_ENVIRONMENT_GET_CAN_DUPE:
            *static_cast<bool*>(data) = true;
            return true;
        default:
            return false;
    }
}

void videoRefresh(const void* frame, unsigned, unsigned, size_t) {
    if (frame) framesShown++;
}
void audioSample(int16_t, int16_t) {}
size_t audioSampleBatch(const int16_t*, size_t frames) { return frames; }
void inputPoll() {}
int16_t inputState(unsigned, unsigned, unsigned, unsigned) { return 0; }

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs the core on the ROM; its frames per second of CPU time, or a
// negative number when it did not load or run.
double measure(const char* corePath, const char* romPath, const std::vector<uint8_t>& rom, long frames) {
    CoreApi core;
    if (!openCore(corePath, core)) return -1.0;
    core.setEnvironment(environment);
    core.setVideoRefresh(videoRefresh);
    core.setAudioSample(audioSample);
    core.setAudioSampleBatch(audioSampleBatch);
    core.setInputPoll(inputPoll);
    core.setInputState(inputState);
    core.init();
    retro_system_info info{};
    core.getSystemInfo(&info);
    const retro_game_info game{romPath, rom.data(), rom.size(), nullptr};
    double result = -1.0;
    if (core.loadGame(&game)) {
        framesShown = 0;
        const double start = cpuSeconds();
        for (long i = 0; i < frames; i++) core.run();
        const double seconds = cpuSeconds() - start;
        if (framesShown != frames)
            std::fprintf(stderr, "%s: %ld frames shown of %ld run\n", corePath, framesShown, frames);
        result = frames / seconds;
        std::printf("%-20s %s %s: %ld frames in %.3f s of CPU time, %.0f fps\n", info.library_name,
                    info.library_version, romPath, frames, seconds, result);
        core.unloadGame();
    } else {
        std::fprintf(stderr, "%s did not load %s\n", corePath, romPath);
    }
    core.deinit();
    dlclose(core.handle);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;  // the program's name, ROM, FRAMES and the cores
    bool usable = true;
    for (int i = 0; i < argc; i++) {
        if (std::string(argv[i]) != "--set") {
            args.push_back(argv[i]);
            continue;
        }
        const std::string option = i + 1 < argc ? argv[++i] : "";
        const size_t equals = option.find('=');
        usable = usable && equals != std::string::npos && equals > 0;
        if (usable) coreOptions.emplace_back(option.substr(0, equals), option.substr(equals + 1));
    }
    if (!usable || args.size() < 4) {
        std::fprintf(stderr, "usage: %s ROM FRAMES CORE.so [CORE.so ...] [--set KEY=VALUE ...]\n", argv[0]);
        return 2;
    }
    argc = static_cast<int>(args.size());
    argv = args.data();
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const long frames = std::strtol(argv[2], nullptr, 10);
    if (!file.is_open()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    if (frames < 1) {
        std::fprintf(stderr, "FRAMES is a whole number from 1 up, not %s\n", argv[2]);
        return 2;
    }
    std::vector<double> rates;
    for (int i = 3; i < argc; i++) rates.push_back(measure(argv[i], argv[1], rom, frames));
    bool allRan = true;
    for (size_t i = 1; i < rates.size(); i++) {
        if (rates[0] > 0 && rates[i] > 0)
            std::printf("%s: %.1fx the frames per second of %s\n", argv[3], rates[0] / rates[i], argv[3 + i]);
    }
    for (double rate : rates) allRan = allRan && rate > 0;
    return allRan ? 0 : 1;
}
