// The words of a line of text, as the headless runner's input scripts and
// movie files are read: parts between separators, and blanks trimmed.
#pragma once

#include <string>
#include <vector>

namespace Words {

// The parts of text between separators (one more part than separators).
std::vector<std::string> split(const std::string& text, char separator);
// text without the blanks (spaces, tabs, carriage returns) at its ends.
std::string trim(const std::string& text);

}  // namespace Words
