#pragma once

#include <SDL.h>

#include <cstdint>
#include <queue>
#include <string>
#include <vector>

constexpr int WIDTH = 256;
constexpr int HEIGHT = 240;
constexpr int PIXEL_SCALE = 3;

// The desktop window: renderer, streaming texture of the picture, text
// overlay primitives, frame pacing and the (never opened) audio device.
// The window owns what it creates in the media layer and releases it once,
// either in closeWindow or when it is destroyed.
class Window {
public:
    // One frame at speed 1.0 lasts 1000/60 milliseconds.
    static constexpr double FRAME_TIME_MS = 1000.0 / 60.0;
    // From this speed on, pictures are presented without any wait.
    static constexpr double NO_WAIT_SPEED = 1000.0;
    // The longest wait before one present: even at a tiny speed the window
    // keeps answering at least once a second.
    static constexpr uint32_t MAX_FRAME_DELAY_MS = 1000;
    // Half-transparent black behind every character cell.
    static constexpr uint32_t TEXT_BACKDROP = 0x7F000000;
    // The bars beside the picture when the window's shape differs from the console's.
    static constexpr uint32_t BAR_COLOR = 0xFF000000;

    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    int StartWindow();
    bool pollEvent(SDL_Event* event);
    void updateSurface(double emulationSpeed);
    void closeWindow();
    void waitForVsync() {}

    void fillRect(int x, int y, int w, int h, uint32_t color);
    void fillScreen(uint32_t color);
    uint32_t getPixel(int x, int y);
    void drawPixel(int x, int y, uint32_t color);
    void drawBuffer(uint32_t* buffer);
    void setLogicalSize(int width, int height);
    // Desktop fullscreen on or off; leaving it restores the window's size.
    // The picture keeps its 256:240 shape, with black bars beside it. False
    // (with SDL's error text) when no window is open or it cannot change.
    bool setFullscreen(bool on);
    bool isFullscreen() const;
    void drawText(int x, int y, const std::string& text, uint32_t textColor);

    bool initAudio(int frequency, uint16_t format, int channels, int samples);
    void queueAudio(const std::vector<int16_t>* buffer);
    void pauseAudio(bool pause_on);
    uint32_t getQueuedAudioSize() const;
    void clearAudioQueue();
    void closeAudio();

    // How long updateSurface sleeps at this speed when the previous present
    // was timeSinceLastFrame milliseconds ago.
    static uint32_t frameDelay(double emulationSpeed, int64_t timeSinceLastFrame);

    bool isOpen() const { return renderer != nullptr; }
    bool hasAudio() const { return audioStarted; }

private:
    void setRenderColor(uint32_t color);
    // Destroys texture, renderer and window and stops the subsystems that
    // StartWindow started; every pointer is null afterwards.
    void releaseMedia();

    [[maybe_unused]] bool keep_window_open = true;  // nothing reads it
    int64_t timeAlive = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_AudioDeviceID audio_device = 0;
    SDL_AudioSpec audio_spec{};
    std::queue<std::vector<unsigned char>> audio_queue;

    bool videoStarted = false;
    bool audioStarted = false;
};
