/*
 * Checks the message list a Core keeps: the order and fields of added messages, their removal by
 * age, their dismissal, and the rewriting of a persistent one. Each test builds its own Core,
 * changes the list and compares the texts left, in order. Ages are set by hand, then
 * updateMessages applies them.
 */
#include <gtest/gtest.h>

#include "core.h"

namespace {

std::vector<std::string> texts(const Core& core) {
    std::vector<std::string> out;
    for (const Message& m : core.messages) out.push_back(m.text);
    return out;
}

// Dates a message's creation back instead of sleeping.
void makeAged(Message& message, int ms) { message.timestamp = static_cast<time_t>(SDL_GetTicks64()) - ms; }

}  // namespace

TEST(Messages, KeepTheirOrderAndFields) {
    Core core;
    core.addMessage("first", Core::YELLOW, 5000);
    core.addMessage("second", Core::RED, -1);
    // ASSERT ends the test on a short list, before messages[1] is read below.
    ASSERT_EQ(texts(core), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(core.messages[1].textColor, Core::RED);
    EXPECT_EQ(core.messages[1].timeToLive, -1);
    EXPECT_LE(core.messages[0].timestamp, static_cast<time_t>(SDL_GetTicks64()));
}

TEST(Messages, ExpireAfterTheirLifetime) {
    Core core;
    core.addMessage("old", Core::YELLOW, 5000);
    core.addMessage("prompt", Core::YELLOW, -1);
    core.addMessage("young", Core::GREEN, 5000);
    // Lifetimes 0 and -2 are gone at the first update without any ageing; -1 persists.
    core.addMessage("instant", Core::GREEN, 0);
    core.addMessage("negative", Core::GREEN, -2);
    core.updateMessages();
    EXPECT_EQ(texts(core), (std::vector<std::string>{"old", "prompt", "young"}));

    // Well inside its lifetime (the margin keeps a busy machine from flaking).
    makeAged(core.messages[0], 4900);
    core.updateMessages();
    EXPECT_EQ(texts(core).size(), 3u);

    // An age equal to the lifetime already expires: 5000 of 5000 goes, where 4900 stayed.
    makeAged(core.messages[0], 5000);
    makeAged(core.messages[1], 100000);  // persistent: never expires
    core.updateMessages();
    EXPECT_EQ(texts(core), (std::vector<std::string>{"prompt", "young"}));
}

TEST(Messages, ExpiredNeighboursAreAllRemoved) {
    Core core;
    for (int i = 0; i < 12; i++) core.addMessage("help " + std::to_string(i), Core::YELLOW, 5000);
    core.addMessage("later", Core::YELLOW, 5000);
    // Indices 0 to 11 expire side by side, so a removal loop that steps on after erasing would
    // skip neighbours.
    for (int i = 0; i < 12; i++) makeAged(core.messages[i], 5000);
    core.updateMessages();
    EXPECT_EQ(texts(core), (std::vector<std::string>{"later"}));
}

TEST(Messages, DismissByIndex) {
    Core core;
    core.addMessage("a", Core::YELLOW, 5000);
    core.addMessage("b", Core::YELLOW, 5000);
    core.dismissMessage(size_t{2});  // equal to the count: nothing
    EXPECT_EQ(texts(core).size(), 2u);
    core.dismissMessage(size_t{0});
    EXPECT_EQ(texts(core), (std::vector<std::string>{"b"}));
}

TEST(Messages, PersistentMessageIsDismissedAndRewrittenFromTheTop) {
    Core core;
    core.addMessage("timed", Core::YELLOW, 5000);
    core.addMessage("> upper", Core::YELLOW, -1);
    core.addMessage("> lower", Core::YELLOW, -1);
    // The target is the topmost persistent message, index 1 here, since "timed" has a lifetime.
    core.updatePromptMessage("> edited");
    EXPECT_EQ(texts(core), (std::vector<std::string>{"timed", "> edited", "> lower"}));
    core.dismissMessage();
    EXPECT_EQ(texts(core), (std::vector<std::string>{"timed", "> lower"}));
    core.updatePromptMessage("> again");
    EXPECT_EQ(texts(core), (std::vector<std::string>{"timed", "> again"}));
    core.dismissMessage();
    core.dismissMessage();  // none left: nothing happens
    // With no persistent message left, the rewrite neither adds one nor touches "timed".
    core.updatePromptMessage("nobody");
    EXPECT_EQ(texts(core), (std::vector<std::string>{"timed"}));
}
