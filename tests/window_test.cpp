#include "window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "apu.h"
#include "front_support.h"
#include "ui/font.h"

using front_support::ScopedEnv;

namespace {

constexpr uint32_t YELLOW = 0xFFFFFF00;
constexpr uint32_t BLUE = 0xFF0000FF;

// A window opened on the dummy video driver, 768x720 showing 256x240 console pixels.
class OpenWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(window.StartWindow(), 0) << SDL_GetError(); }

    // The colour of one console pixel, read from the middle of its 3x3 block.
    uint32_t pixel(int x, int y) {
        return window.getPixel(x * PIXEL_SCALE + 1, y * PIXEL_SCALE + 1) | 0xFF000000;
    }

    // Shows a picture of one colour.
    void showColour(uint32_t colour) {
        std::vector<uint32_t> frame(WIDTH * HEIGHT, colour);
        window.drawBuffer(frame.data());
    }

    Window window;
};

uint8_t channel(uint32_t color, int shift) { return static_cast<uint8_t>(color >> shift); }

}  // namespace

TEST(Font, TableKeepsItsLayout) {
    for (int g = 0; g < FONT_GLYPH_COUNT; g++) {
        SCOPED_TRACE("glyph " + std::to_string(g));
        for (int row = 0; row < FONT_CELL_HEIGHT; row++)
            EXPECT_EQ(font6x8[g][row] & 0x03, 0) << "row " << row;
        // Only the underscore and the q reach into the gap column.
        const bool usesGap = g == '_' - FONT_FIRST_CODE || g == 'q' - FONT_FIRST_CODE;
        for (int row = 0; row < FONT_CELL_HEIGHT; row++) {
            if (!usesGap || row != 7) {
                EXPECT_EQ(font6x8[g][row] & 0x04, 0) << "row " << row;
            }
        }
    }
    const uint8_t A[8] = {0x70, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x88, 0x00};
    for (int row = 0; row < 8; row++) EXPECT_EQ(font6x8['A' - FONT_FIRST_CODE][row], A[row]);
    EXPECT_EQ(font6x8['~' - FONT_FIRST_CODE][3], 0x68);
    for (int g : {0, 95, 96})
        for (int row = 0; row < 8; row++) EXPECT_EQ(font6x8[g][row], 0) << "glyph " << g;
}

TEST(WindowClosed, DrawsNothingAndDropsAudio) {
    Window window;
    uint32_t buffer[WIDTH * HEIGHT] = {};
    window.drawBuffer(buffer);
    window.drawBuffer(nullptr);
    window.drawText(10, 10, "no window", YELLOW);
    window.drawPixel(1, 1, YELLOW);
    window.fillRect(0, 0, 5, 5, YELLOW);
    window.fillScreen(YELLOW);
    EXPECT_EQ(window.getPixel(1, 1), 0u);
    EXPECT_FALSE(window.isOpen());

    APU apu;
    apu.step(30000);
    window.queueAudio(&apu.getAudioBuffer());
    window.queueAudio(nullptr);
    window.pauseAudio(true);
    window.clearAudioQueue();
    EXPECT_EQ(window.getQueuedAudioSize(), 0u);
    window.closeAudio();
    window.closeAudio();
}

TEST(WindowStart, OpensWithoutAnAudioDriver) {
    ScopedEnv audio("SDL_AUDIODRIVER", "no_such_driver");
    Window window;
    ASSERT_EQ(window.StartWindow(), 0);
    EXPECT_TRUE(window.isOpen());
    EXPECT_FALSE(window.hasAudio());
    window.closeWindow();
    EXPECT_FALSE(window.isOpen());
    window.closeWindow();  // a second close does nothing harmful
}

// The audio library's own complaints ("ALSA lib ...") stay off standard
// error: without a device lumavox says so itself.
TEST(WindowAudio, TheAudioLibrarysNoiseStaysOffStandardError) {
    ScopedEnv audio("SDL_AUDIODRIVER", "alsa");
    Window window;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const bool started = window.StartWindow() == 0;
    const bool opened = started && window.hasAudio() && window.initAudio(48000, AUDIO_S16SYS, 1, 512);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started) << out;
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    if (!opened) {
        EXPECT_NE(out.find("Failed to open audio device: "), std::string::npos) << out;
    }
    window.closeWindow();
}

TEST(WindowAudio, ADeviceThatCannotOpenIsReported) {
    ScopedEnv audio("SDL_AUDIODRIVER", "no_such_driver");
    Window window;
    ASSERT_EQ(window.StartWindow(), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(window.initAudio(48000, AUDIO_S16SYS, 1, 512));
    const std::string out = testing::internal::GetCapturedStdout();
    // The reason is why SDL could not start that driver.
    EXPECT_EQ(out.rfind("Failed to open audio device: ", 0), 0u) << out;
    EXPECT_NE(out.find("no_such_driver"), std::string::npos) << out;
    EXPECT_FALSE(window.hasAudioDevice());
    EXPECT_EQ(window.audioFrequency(), 0);
    EXPECT_EQ(window.queuedAudioMs(), 0.0);
    window.closeWindow();
}

TEST_F(OpenWindow, QueuedSoundIsMeasuredInPlayingTime) {
    ASSERT_TRUE(window.initAudio(48000, AUDIO_S16SYS, 1, 512)) << SDL_GetError();
    EXPECT_TRUE(window.hasAudioDevice());
    EXPECT_EQ(window.audioFrequency(), 48000);
    // Held still, the device takes nothing from its queue.
    window.pauseAudio(true);
    const std::vector<int16_t> tenth(4800, 1000);
    window.queueAudio(&tenth);
    window.queueAudio(&tenth);
    EXPECT_EQ(window.getQueuedAudioSize(), 2u * 4800u * sizeof(int16_t));
    EXPECT_DOUBLE_EQ(window.queuedAudioMs(), 200.0);
    window.clearAudioQueue();
    EXPECT_EQ(window.queuedAudioMs(), 0.0);
    // Playing, it takes them in real time.
    window.queueAudio(&tenth);
    window.pauseAudio(false);
    for (int i = 0; i < 100 && window.getQueuedAudioSize() != 0; i++) SDL_Delay(10);
    EXPECT_EQ(window.getQueuedAudioSize(), 0u);
    window.closeAudio();
    EXPECT_FALSE(window.hasAudioDevice());
    window.queueAudio(&tenth);
    EXPECT_EQ(window.queuedAudioMs(), 0.0);
}

TEST(WindowStart, ReportsAVideoFailure) {
    ScopedEnv video("SDL_VIDEODRIVER", "no_such_driver");
    Window window;
    testing::internal::CaptureStdout();
    EXPECT_EQ(window.StartWindow(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to initialize the SDL2 library\n");
    EXPECT_FALSE(window.isOpen());
}

// With no display and no driver named, SDL would pick one that shows
// nothing; the window reports the missing display instead. Run in a child
// process, so the media layer's state of the other tests is not touched.
TEST(WindowStartDeathTest, ReportsAMissingDisplay) {
    EXPECT_EXIT(
        {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            Window window;
            const int result = window.StartWindow();
            std::exit(result == -1 && !window.isOpen() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(OpenWindow, PrimitivesDrawInConsolePixels) {
    window.fillScreen(BLUE);
    EXPECT_EQ(pixel(0, 0), BLUE);
    EXPECT_EQ(pixel(255, 239), BLUE);
    window.fillRect(10, 20, 2, 3, YELLOW);
    EXPECT_EQ(pixel(10, 20), YELLOW);
    EXPECT_EQ(pixel(11, 22), YELLOW);
    EXPECT_EQ(pixel(12, 22), BLUE);
    EXPECT_EQ(pixel(11, 23), BLUE);
    window.drawPixel(100, 100, 0xFF00FF00);
    EXPECT_EQ(pixel(100, 100), 0xFF00FF00);
    EXPECT_EQ(pixel(101, 100), BLUE);
}

TEST_F(OpenWindow, FrameBufferReplacesThePicture) {
    window.fillScreen(BLUE);
    std::vector<uint32_t> frame(WIDTH * HEIGHT, 0xFF747474);
    frame[5 * WIDTH + 7] = 0xFFD82800;
    frame[239 * WIDTH + 255] = 0x00000000;  // even a transparent word replaces what was there
    window.drawBuffer(frame.data());
    EXPECT_EQ(pixel(0, 0), 0xFF747474);
    EXPECT_EQ(pixel(7, 5), 0xFFD82800);
    EXPECT_EQ(pixel(255, 239), 0xFF000000);

    window.drawBuffer(nullptr);
    EXPECT_EQ(pixel(7, 5), 0xFFD82800);
}

TEST_F(OpenWindow, TextCellsStandOnAHalfDarkBackdrop) {
    showColour(BLUE);
    window.drawText(10, 10, "A", YELLOW);
    const uint8_t rows[8] = {0x70, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x88, 0x00};
    for (int row = 0; row < 8; row++) {
        for (int col = 0; col < 6; col++) {
            SCOPED_TRACE("row " + std::to_string(row) + " col " + std::to_string(col));
            const uint32_t c = pixel(10 + col, 10 + row);
            if (rows[row] & (0x80 >> col)) {
                EXPECT_EQ(c, YELLOW);
            } else {
                // Black at alpha 0x7F over full blue leaves about half of the blue.
                EXPECT_EQ(channel(c, 16), 0);
                EXPECT_EQ(channel(c, 8), 0);
                EXPECT_NEAR(channel(c, 0), 128, 2);
            }
        }
    }
    // Nothing outside the cell changes.
    EXPECT_EQ(pixel(16, 10), BLUE);
    EXPECT_EQ(pixel(9, 10), BLUE);
    EXPECT_EQ(pixel(10, 18), BLUE);
}

TEST_F(OpenWindow, TextLinesAndUnprintableBytes) {
    showColour(BLUE);
    window.drawText(0, 0, "", YELLOW);
    EXPECT_EQ(pixel(0, 0), BLUE);

    // "I" has its top row full: columns 0 to 4 set, column 5 the gap.
    window.drawText(20, 30, "I\nI", YELLOW);
    EXPECT_EQ(pixel(20, 30), YELLOW);
    EXPECT_EQ(pixel(20, 38), YELLOW);  // the second line starts at x again, 8 pixels lower
    EXPECT_EQ(pixel(26, 30), BLUE);    // the line feed itself draws nothing

    // A tab and the bytes of a two-byte character are blank cells: backdrop only.
    window.drawText(50, 50, "\t\xC3\xA9I", YELLOW);
    for (int x = 50; x < 68; x++) EXPECT_NEAR(channel(pixel(x, 50), 0), 128, 2) << "x " << x;
    EXPECT_EQ(pixel(68, 50), YELLOW);
    EXPECT_EQ(pixel(74, 50), BLUE);
}

TEST_F(OpenWindow, CloseReleasesEverythingOnce) {
    window.closeWindow();
    EXPECT_FALSE(window.isOpen());
    window.drawText(10, 10, "after close", YELLOW);
    window.updateSurface(99999.0);
    window.closeWindow();
}
