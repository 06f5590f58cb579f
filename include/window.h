// The window: the picture, the text overlay, presenting, and the audio device.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include "composite.h"
#include "desktop/frame_pacer.h"

// The console's picture, which the window shows three times larger at first.
constexpr int WIDTH = Composite::WIDTH;
constexpr int HEIGHT = Composite::HEIGHT;
constexpr int PIXEL_SCALE = 3;

// The desktop window: renderer, streaming texture of the picture, the text
// overlay, frame pacing and the audio device, which plays queued samples
// (no callback).
//
// The picture and its text are put together in memory and uploaded as one
// texture when the picture is presented (or read back): drawBuffer keeps a
// copy of the frame, drawText adds a line to the overlay, whose pixels are
// made again only when its lines change, and the overlay is blended over
// the frame row by row. Text therefore costs next to nothing, however much
// of it stands on the screen.
// The window owns what it creates in the media layer and releases it once,
// either in closeWindow or when it is destroyed.
class Window {
public:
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
    // Waits for the present's deadline at this speed (see FramePacer), then
    // presents. While the audio clock is on, the queued sound bounds the wait.
    void updateSurface(double emulationSpeed);
    // A frame made as late as its deadline allows: waitForFrame waits until
    // its work must begin (the deadline less the time the work has been
    // taking), present() presents it and times the work in between.
    void waitForFrame(double emulationSpeed);
    void present();
    void closeWindow();
    void waitForVsync() {}

    void fillRect(int x, int y, int w, int h, uint32_t color);
    void fillScreen(uint32_t color);
    uint32_t getPixel(int x, int y);
    void drawPixel(int x, int y, uint32_t color);
    void drawBuffer(const uint32_t* buffer);
    void setLogicalSize(int width, int height);
    // Desktop fullscreen on or off; leaving it restores the window's size.
    // The picture keeps its 256:240 shape, with black bars beside it. False
    // (with SDL's error text) when no window is open, no window manager
    // runs to make it fullscreen, or it cannot change.
    bool setFullscreen(bool on);
    // After fullscreen was asked for, true once when the window has not
    // come to cover the screen within FULLSCREEN_WAIT_MS (the window
    // manager kept its size): the window then leaves fullscreen, and the
    // picture is drawn for the size the window has. Called every service pass.
    bool fullscreenRefused();
    static constexpr double FULLSCREEN_WAIT_MS = 2000.0;
    bool isFullscreen() const;
    // Adds a line of text to the overlay, which stays until clearText.
    void drawText(int x, int y, const std::string& text, uint32_t textColor);
    void clearText();

    // Opens the default output device for queued samples and starts it.
    // The device may choose another frequency (audioFrequency() tells which);
    // format and channels are as asked. False, with a line on standard
    // output, when there is no device.
    bool initAudio(int frequency, uint16_t format, int channels, int samples);
    void queueAudio(const std::vector<int16_t>* buffer);
    void pauseAudio(bool pause_on);
    uint32_t getQueuedAudioSize() const;
    void clearAudioQueue();
    void closeAudio();

    bool hasAudioDevice() const { return audio_device != 0; }
    // Samples per second the open device plays (0 without one).
    int audioFrequency() const { return audio_device != 0 ? audio_spec.freq : 0; }
    // How long the queued samples play, in milliseconds.
    double queuedAudioMs() const;
    // While on, updateSurface paces the presents by the queued sound too.
    void setAudioClock(bool on) { audioClock = on; }

    bool isOpen() const { return renderer != nullptr; }
    bool hasAudio() const { return audioStarted; }

private:
    // StartWindow's steps: the video subsystem, with a display to show on;
    // the renderer and the picture's texture. False when one failed (said on
    // standard output).
    bool startVideo();
    bool createRenderer();
    void setRenderColor(uint32_t color);
    // Destroys texture, renderer and window and stops the subsystems that
    // StartWindow started; every pointer is null afterwards.
    void releaseMedia();

    // Milliseconds on the high-resolution counter.
    static double nowMs();
    // The wait before the next present's work at this speed.
    double pacedWait(double emulationSpeed);
    void presentPicture();

    // One drawText call.
    struct TextRun {
        int x;
        int y;
        std::string text;
        uint32_t color;
        bool operator==(const TextRun& other) const {
            return x == other.x && y == other.y && color == other.color && text == other.text;
        }
    };
    // Puts the picture and the overlay on the render target if either
    // changed since they were last put there.
    void compose();
    void makeOverlay();
    void paintCell(int x, int y, uint8_t code, uint32_t textColor);

    [[maybe_unused]] bool keep_window_open = true;  // nothing reads it
    int64_t timeAlive = 0;                          // tick count (ms) at the last present; 0 = none yet
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_AudioDeviceID audio_device = 0;
    SDL_AudioSpec audio_spec{};
    std::queue<std::vector<unsigned char>> audio_queue;

    // While fullscreen has been asked for and the window does not cover the
    // screen yet: the time (nowMs) after which it is taken as refused; 0 otherwise.
    double fullscreenDeadline = 0.0;
    bool videoStarted = false;
    bool audioStarted = false;
    std::string audioStartError;  // why the audio subsystem did not start
    bool audioClock = false;
    FramePacer pacer;
    // When the frame's work began (waitForFrame returned), while one is being made.
    double workStart = 0.0;
    bool makingFrame = false;

    // The last frame drawBuffer gave, the overlay's lines, and the overlay's
    // pixels (0 where it leaves the picture alone) as made from overlayMade.
    std::vector<uint32_t> picture = std::vector<uint32_t>(WIDTH * HEIGHT);
    std::vector<TextRun> texts;
    std::vector<TextRun> overlayMade;
    std::vector<uint32_t> overlay = std::vector<uint32_t>(WIDTH * HEIGHT);
    int overlayTop = 0;  // the rows overlayTop to overlayBottom - 1 hold text
    int overlayBottom = 0;
    std::vector<uint32_t> composed = std::vector<uint32_t>(WIDTH * HEIGHT);
    // The picture or the overlay changed since compose() last ran.
    bool pending = false;
};
