// One message of the overlay.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <ctime>
#include <string>

// One line of the on-screen message stack.
struct Message {
    static constexpr int UNTIL_DISMISSED = -1;

    Message(const std::string& text, uint32_t textColor, int timeToLive)
        : text(text), textColor(textColor), timestamp(static_cast<time_t>(SDL_GetTicks64())),
          timeToLive(timeToLive) {}

    std::string text;
    uint32_t textColor;
    time_t timestamp;  // media layer's millisecond tick count at creation
    int timeToLive;    // milliseconds; UNTIL_DISMISSED stays until dismissed
};
