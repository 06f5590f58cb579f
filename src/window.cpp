// The window: the picture, the text overlay, presenting, and the audio device.
#include "window.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "desktop/window_system.h"
#include "ui/font.h"

namespace {

// libasound prints its own complaints ("ALSA lib pcm.c:2666:... Unknown PCM
// default") on standard error while SDL looks for a sound device; where
// there is none, lumavox says so itself. While one lives, standard error
// goes to a temporary file; at its end the file's lines go on to standard
// error, except libasound's.
class AudioLibraryQuiet {
public:
    AudioLibraryQuiet() {
        std::fflush(stderr);
        kept = std::tmpfile();
        if (!kept) return;
        saved = dup(STDERR_FILENO);
        if (saved >= 0 && dup2(fileno(kept), STDERR_FILENO) >= 0) return;
        if (saved >= 0) close(saved);
        saved = -1;
        std::fclose(kept);
        kept = nullptr;
    }
    ~AudioLibraryQuiet() {
        if (!kept) return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::rewind(kept);
        char* line = nullptr;
        size_t size = 0;
        while (getline(&line, &size, kept) >= 0)
            if (std::strncmp(line, ALSA_PREFIX, std::strlen(ALSA_PREFIX)) != 0) std::fputs(line, stderr);
        std::free(line);
        std::fclose(kept);
    }
    AudioLibraryQuiet(const AudioLibraryQuiet&) = delete;
    AudioLibraryQuiet& operator=(const AudioLibraryQuiet&) = delete;

private:
    static constexpr const char* ALSA_PREFIX = "ALSA lib ";
    std::FILE* kept = nullptr;
    int saved = -1;  // standard error as it was
};

}  // namespace

Window::~Window() {
    closeAudio();
    releaseMedia();
}

int Window::StartWindow() {
    if (!startVideo()) return -1;
    // Sound is optional: on a machine without an audio device or driver the
    // emulator runs silently.
    {
        const AudioLibraryQuiet quiet;
        audioStarted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    if (!audioStarted) audioStartError = SDL_GetError();

    window = SDL_CreateWindow("lumavox", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIDTH * PIXEL_SCALE,
                              HEIGHT * PIXEL_SCALE, SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::cout << "Failed to create window\n" << std::flush;
        return -1;
    }
    return createRenderer() ? 0 : -1;
}

bool Window::startVideo() {
    surviveWindowSystemErrors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0) {
        std::cout << "Failed to initialize the SDL2 library\n" << std::flush;
        return false;
    }
    videoStarted = true;
    // With no display SDL falls back to drivers that show nothing. Unless one
    // was asked for by name, that is a missing display: say so instead of
    // running a game nobody can see.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if ((!requested || !*requested) && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::cout << "Failed to create window\n"
                  << "No display found: set DISPLAY, or SDL_VIDEODRIVER to choose a video driver\n"
                  << std::flush;
        return false;
    }
    return true;
}

bool Window::createRenderer() {
    // No vsync: updateSurface's timer alone paces the presents.
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        std::cout << "Failed to create renderer: " << SDL_GetError() << "\n" << std::flush;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) return false;
    }

    // From here on every coordinate is a console pixel, whatever the window's size.
    SDL_RenderSetLogicalSize(renderer, WIDTH, HEIGHT);
    // The text backdrop is drawn half-transparent over the picture.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);

    texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, WIDTH, HEIGHT);
    if (!texture) {
        std::cout << "Failed to create texture: " << SDL_GetError() << "\n" << std::flush;
        return false;
    }
    // The frame replaces the previous picture whole, whatever its alpha byte says.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    return true;
}

bool Window::pollEvent(SDL_Event* event) { return SDL_PollEvent(event) == 1; }

double Window::nowMs() {
    static const double ticksPerMs = static_cast<double>(SDL_GetPerformanceFrequency()) / 1000.0;
    return static_cast<double>(SDL_GetPerformanceCounter()) / ticksPerMs;
}

double Window::pacedWait(double emulationSpeed) {
    const double now = nowMs();
    return audioClock ? pacer.nextWait(now, emulationSpeed, queuedAudioMs())
                      : pacer.nextWait(now, emulationSpeed);
}

// No work between the wait and the present here: nothing is timed.
void Window::updateSurface(double emulationSpeed) {
    waitForFrame(emulationSpeed);
    makingFrame = false;
    presentPicture();
}

void Window::waitForFrame(double emulationSpeed) {
    const double waitMs = pacedWait(emulationSpeed);
    // The sleep may end a little early or late; the next deadline makes up for it.
    if (waitMs > 0.0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(waitMs));
    workStart = nowMs();
    makingFrame = true;
}

void Window::present() {
    presentPicture();
    if (makingFrame) pacer.workTook(nowMs() - workStart);
    makingFrame = false;
}

void Window::presentPicture() {
    timeAlive = static_cast<int64_t>(SDL_GetTicks64());
    if (!renderer) return;
    compose();
    SDL_RenderPresent(renderer);
    // What a present leaves in the back buffer is not defined: the next
    // present puts the picture there again.
    pending = true;
}

void Window::closeWindow() {
    closeAudio();
    releaseMedia();
    SDL_Quit();
}

void Window::releaseMedia() {
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    if (audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted = false;
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted = false;
}

void Window::setRenderColor(uint32_t color) {
    SDL_SetRenderDrawColor(renderer, static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                           static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 24));
}

void Window::drawPixel(int x, int y, uint32_t color) {
    if (!renderer) return;
    setRenderColor(color);
    SDL_RenderDrawPoint(renderer, x, y);
}

void Window::fillRect(int x, int y, int w, int h, uint32_t color) {
    if (!renderer) return;
    setRenderColor(color);
    const SDL_Rect rect{x, y, w, h};
    SDL_RenderFillRect(renderer, &rect);
}

void Window::fillScreen(uint32_t color) {
    if (!renderer) return;
    setRenderColor(color);
    SDL_RenderClear(renderer);
}

uint32_t Window::getPixel(int x, int y) {
    uint32_t pixel = 0;
    if (!renderer) return pixel;
    compose();
    const SDL_Rect rect{x, y, 1, 1};
    SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ARGB8888, &pixel, sizeof pixel);
    return pixel;
}

void Window::drawBuffer(const uint32_t* buffer) {
    if (!buffer || !texture) return;
    std::memcpy(picture.data(), buffer, picture.size() * sizeof(uint32_t));
    pending = true;
}

void Window::compose() {
    if (!pending || !texture) return;
    pending = false;
    if (!(texts == overlayMade)) makeOverlay();
    const uint32_t* shown = picture.data();
    if (overlayTop < overlayBottom) {
        composed = picture;
        for (int i = overlayTop * WIDTH; i < overlayBottom * WIDTH; i++) {
            const uint32_t over = overlay[i];
            const uint32_t alpha = over >> 24;
            if (alpha == 0xFF) {
                composed[i] = over;
            } else if (alpha != 0) {
                // Alpha blending, channel by channel, as the renderer blends.
                const uint32_t under = composed[i];
                uint32_t mixed = 0xFF000000;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t s = (over >> shift) & 0xFF;
                    const uint32_t d = (under >> shift) & 0xFF;
                    mixed |= ((s * alpha + d * (0xFF - alpha) + 0x7F) / 0xFF) << shift;
                }
                composed[i] = mixed;
            }
        }
        shown = composed.data();
    }
    SDL_UpdateTexture(texture, nullptr, shown, WIDTH * static_cast<int>(sizeof(uint32_t)));
    // The whole window, bars included: a back buffer keeps whatever an
    // earlier picture (of another window size) left there.
    fillScreen(BAR_COLOR);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
}

void Window::makeOverlay() {
    if (overlayTop < overlayBottom)
        std::fill(overlay.begin() + overlayTop * WIDTH, overlay.begin() + overlayBottom * WIDTH, 0u);
    overlayTop = HEIGHT;
    overlayBottom = 0;
    for (const TextRun& run : texts) {
        int x = run.x;
        int y = run.y;
        for (const char ch : run.text) {
            if (ch == '\n') {
                x = run.x;
                y += FONT_CELL_HEIGHT;
                continue;
            }
            paintCell(x, y, static_cast<uint8_t>(ch), run.color);
            x += FONT_CELL_WIDTH;
        }
    }
    overlayMade = texts;
}

void Window::paintCell(int x, int y, uint8_t code, uint32_t textColor) {
    const uint8_t* glyph = fontGlyph(code);
    for (int row = 0; row < FONT_CELL_HEIGHT; row++) {
        const int py = y + row;
        if (py < 0 || py >= HEIGHT) continue;
        for (int col = 0; col < FONT_CELL_WIDTH; col++) {
            const int px = x + col;
            if (px < 0 || px >= WIDTH) continue;
            const bool set = glyph[row] & (0x80 >> col);
            overlay[py * WIDTH + px] = set ? textColor : TEXT_BACKDROP;
        }
        overlayTop = std::min(overlayTop, py);
        overlayBottom = std::max(overlayBottom, py + 1);
    }
}

void Window::setLogicalSize(int width, int height) {
    if (renderer) SDL_RenderSetLogicalSize(renderer, width, height);
}

bool Window::setFullscreen(bool on) {
    if (!window) {
        SDL_SetError("no window is open");
        return false;
    }
    // Only a window manager makes a window cover the screen. SDL takes the
    // window for the screen's size as soon as it asks, and would draw for
    // that size in a window that kept its own: cropped and shifted.
    if (on && windowManagerOf(window) == WindowManager::NONE) {
        SDL_SetError("no window manager runs to make the window fullscreen");
        return false;
    }
    if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
    fullscreenDeadline = on ? nowMs() + FULLSCREEN_WAIT_MS : 0.0;
    return true;
}

bool Window::fullscreenRefused() {
    if (fullscreenDeadline == 0.0) return false;
    int width = 0;
    int height = 0;
    SDL_Rect screen{};
    const bool covers = !isFullscreen() || !windowSystemSize(window, width, height) ||
                        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen) != 0 ||
                        (width == screen.w && height == screen.h);
    if (covers) {
        fullscreenDeadline = 0.0;
        return false;
    }
    if (nowMs() < fullscreenDeadline) return false;
    fullscreenDeadline = 0.0;
    // SDL still takes the window for the screen: it leaves fullscreen and
    // is given the size the window has, which the picture is drawn for.
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowSize(window, width, height);
    return true;
}

bool Window::isFullscreen() const {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void Window::clearText() {
    if (texts.empty()) return;
    texts.clear();
    pending = true;
}

void Window::drawText(int x, int y, const std::string& text, uint32_t textColor) {
    if (!renderer || text.empty()) return;
    texts.push_back({x, y, text, textColor});
    pending = true;
}

bool Window::initAudio(int frequency, uint16_t format, int channels, int samples) {
    SDL_AudioSpec wanted{};
    wanted.freq = frequency;
    wanted.format = format;
    wanted.channels = static_cast<uint8_t>(channels);
    wanted.samples = static_cast<uint16_t>(samples);
    wanted.callback = nullptr;  // no callback: the device plays what is queued
    wanted.userdata = nullptr;
    // SDL converts any format and channel count; a device that plays
    // another frequency is taken as it is, and the samples are made for it.
    {
        const AudioLibraryQuiet quiet;
        audio_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &audio_spec, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (audio_device == 0) {
        // Without an audio driver, why the driver did not start says more.
        const std::string reason = audioStarted || audioStartError.empty() ? SDL_GetError() : audioStartError;
        std::cout << "Failed to open audio device: " << reason << std::endl;
        return false;
    }
    SDL_PauseAudioDevice(audio_device, 0);
    return true;
}

void Window::queueAudio(const std::vector<int16_t>* buffer) {
    if (audio_device == 0 || !buffer) return;
    SDL_QueueAudio(audio_device, buffer->data(), static_cast<uint32_t>(buffer->size() * sizeof(int16_t)));
}

void Window::pauseAudio(bool pause_on) {
    if (audio_device != 0) SDL_PauseAudioDevice(audio_device, pause_on ? 1 : 0);
}

uint32_t Window::getQueuedAudioSize() const {
    return audio_device != 0 ? SDL_GetQueuedAudioSize(audio_device) : 0;
}

double Window::queuedAudioMs() const {
    if (audio_device == 0 || audio_spec.freq <= 0) return 0.0;
    const int bytesPerFrame = SDL_AUDIO_BITSIZE(audio_spec.format) / 8 * audio_spec.channels;
    if (bytesPerFrame <= 0) return 0.0;
    return 1000.0 * getQueuedAudioSize() / bytesPerFrame / audio_spec.freq;
}

void Window::clearAudioQueue() {
    if (audio_device != 0) SDL_ClearQueuedAudio(audio_device);
}

void Window::closeAudio() {
    if (audio_device == 0) return;
    SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
}
