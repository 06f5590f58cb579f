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
class Window {
public:
    Window() = default;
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
    void drawText(int x, int y, const std::string& text, uint32_t textColor);

    bool initAudio(int frequency, uint16_t format, int channels, int samples);
    void queueAudio(std::vector<unsigned char>* buffer);
    void pauseAudio(bool pause_on);
    uint32_t getQueuedAudioSize() const;
    void clearAudioQueue();
    void closeAudio();

    // How long updateSurface sleeps at this speed when the previous present
    // was timeSinceLastFrame milliseconds ago.
    static uint32_t frameDelay(double emulationSpeed, int64_t timeSinceLastFrame);

private:
    void setRenderColor(uint32_t color);

    bool keep_window_open = true;
    int64_t timeAlive = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_AudioDeviceID audio_device = 0;
    SDL_AudioSpec audio_spec{};
    std::queue<std::vector<unsigned char>> audio_queue;
};
