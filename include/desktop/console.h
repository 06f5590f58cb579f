// The command console's language: its commands, usage lines and help.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Core;

// The command console's language: the command words with the number each
// needs, their usage lines and help lines (the rules by which numbers are read:
// text/numbers.h). A line runs through Core's operations; nothing here keeps state.
class Console {
public:
    using Words = std::vector<std::string>;

    // Runs one typed line: the first word chooses the command; a line with
    // too few words shows the command's usage in yellow and runs nothing.
    static void run(Core& core, const std::string& line);
};
