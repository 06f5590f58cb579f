// The manual page, lumavox(6): every option of the program and of the
// headless runner, and every command of the console, has an entry of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "desktop/command_line.h"
#include "front_support.h"
#include "headless/headless.h"
#include "test_support.h"

using front_support::HeldKeys;
using front_support::texts;

namespace {

// The words of the manual's entry heads (the line after each ".TP"), with
// roff's escapes taken out: "\-\-frames" is "--frames", "\fIN\fR" is "N".
std::set<std::string> entryWords() {
    std::ifstream in(LUMAVOX_MANUAL);
    EXPECT_TRUE(in) << LUMAVOX_MANUAL;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::set<std::string> words;
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        if (lines[i].rfind(".TP", 0) != 0) continue;
        std::string head = std::regex_replace(lines[i + 1], std::regex(R"(\\f[BIRP])"), " ");
        head = std::regex_replace(head, std::regex(R"(\\-)"), "-");
        // The macro's name, and the quotes and commas between the words.
        head = std::regex_replace(head, std::regex(R"(^\.[A-Z]+|["',|\[\]])"), " ");
        std::istringstream split(head);
        for (std::string word; split >> word;) words.insert(word);
    }
    return words;
}

// The options a usage text lists: its words that start with "-".
std::vector<std::string> options(const std::string& usage) {
    std::vector<std::string> found;
    const std::regex option(R"((^|[ \[])(--?[a-z][a-z-]*|--)(?=[ ,\]\n]))");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator();
         ++it)
        found.push_back((*it)[2]);
    return found;
}

}  // namespace

TEST(Manual, HasAnEntryForEveryOption) {
    const std::set<std::string> words = entryWords();
    for (const std::string& usage : {CommandLine::usage(), Headless::usage()}) {
        const std::vector<std::string> listed = options(usage);
        EXPECT_GE(listed.size(), 5u) << usage;
        for (const std::string& option : listed) EXPECT_EQ(words.count(option), 1u) << option;
    }
}

TEST(Manual, HasAnEntryForEveryConsoleCommand) {
    HeldKeys held;
    Core core;
    core.setKeyboardState(held.state.data());
    core.enableWindow = false;
    core.parseCommand("help");
    const std::vector<std::string> lines = texts(core);
    ASSERT_GT(lines.size(), 10u);
    const std::set<std::string> words = entryWords();
    // "savestate/loadstate <file> - state file": each name before the blank.
    for (size_t i = 1; i < lines.size(); i++) {
        std::istringstream names(lines[i].substr(0, lines[i].find(' ')));
        for (std::string name; std::getline(names, name, '/');) EXPECT_EQ(words.count(name), 1u) << name;
    }
}
