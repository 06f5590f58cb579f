// The overlay's message list: adding, dismissing, expiring, and laying the
// messages out in lines.
#include "desktop/message_list.h"

#include "composite.h"
#include "ui/font.h"
#include "window.h"

// Keeps the messages in the order they were added and draws them from the top, long ones wrapped
// by lines(). Ages are in milliseconds of SDL's tick clock. A message whose timeToLive is
// UNTIL_DISMISSED acts as the prompt: expire() passes over it, and the prompt methods find the
// first such message by that value.
void MessageList::add(const std::string& text, uint32_t textColor, int timeToLive) {
    items.emplace_back(text, textColor, timeToLive);
}

void MessageList::dismiss(size_t index) {
    if (index < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

void MessageList::dismissPrompt() {
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->timeToLive == Message::UNTIL_DISMISSED) {
            items.erase(it);
            return;
        }
    }
}

void MessageList::updatePrompt(std::string text) {
    for (Message& message : items) {
        if (message.timeToLive == Message::UNTIL_DISMISSED) {
            message.text = std::move(text);
            return;
        }
    }
}

// Only the text is compared: a message already shown keeps its place, colour and lifetime, and
// just its clock restarts.
void MessageList::renew(const std::string& text, uint32_t textColor, int timeToLive) {
    for (Message& message : items) {
        if (message.text == text) {
            message.timestamp = static_cast<time_t>(SDL_GetTicks64());
            return;
        }
    }
    add(text, textColor, timeToLive);
}

void MessageList::expire() {
    size_t i = 0;
    // Erasing moves the next message into place i, so i advances only past a message that stays.
    while (i < items.size()) {
        const Message& message = items[i];
        const int64_t age = static_cast<int64_t>(SDL_GetTicks64()) - static_cast<int64_t>(message.timestamp);
        if (message.timeToLive != Message::UNTIL_DISMISSED && age >= message.timeToLive)
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        else
            i++;
    }
}

void MessageList::render(Window& window) const {
    window.clearText();
    int y = MARGIN;
    for (const Message& message : items) {
        for (const std::string& line : lines(message.text)) {
            window.drawText(MARGIN, y, line, message.textColor);
            y += FONT_CELL_HEIGHT;
        }
    }
    // The standing text is not among the items, so it neither expires nor moves with them.
    if (!standing.empty())
        window.drawText(MARGIN, Composite::HEIGHT - MARGIN - FONT_CELL_HEIGHT, standing, standingColor);
}

std::vector<std::string> MessageList::lines(const std::string& text) {
    constexpr size_t fits = (Composite::WIDTH - MARGIN) / FONT_CELL_WIDTH;
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > fits) {
        // After the last blank or '/' that fits, or where the line is full.
        const size_t breakAt = rest.find_last_of(" /", fits - 1);
        // The separator stays at the end of its line. If 10 characters fit, "record /home/movie"
        // becomes "record /" and "home/movie". The length is at least 1, so the loop ends.
        const size_t length = breakAt == std::string::npos ? fits : breakAt + 1;
        lines.push_back(rest.substr(0, length));
        rest.erase(0, length);
    }
    // An empty text still gives one line, and so takes up a row.
    lines.push_back(rest);
    return lines;
}
