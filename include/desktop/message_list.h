// The overlay's message list: what the window says, each message with its
// colour and its time, the console's prompt among them, and their lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/message.h"

class Window;

class MessageList {
public:
    // The messages start this far from the picture's top-left corner, one
    // 8-pixel line under the other.
    static constexpr int MARGIN = 10;

    void add(const std::string& text, uint32_t textColor, int timeToLive);
    void dismiss(size_t index);
    // The first message that stays until dismissed (the console's prompt).
    void dismissPrompt();
    void updatePrompt(std::string text);
    // Keeps the message with this text for its time from now on, or adds it.
    void renew(const std::string& text, uint32_t textColor, int timeToLive);
    // Drops the messages whose time is up.
    void expire();
    // Draws them on the window's overlay, each on as many lines as it needs.
    void render(Window& window) const;
    // A message's lines on the overlay: one, or as many as a text too long
    // for the picture's width needs, broken after a blank or a '/' where
    // the line has one, anywhere otherwise.
    static std::vector<std::string> lines(const std::string& text);

    std::vector<Message> items;
    // A line that stays at the picture's bottom left while it is not empty
    // (the debugger's "Stopped at ..."), under no time limit.
    std::string standing;
    uint32_t standingColor = 0xFFFFFF00;
};
