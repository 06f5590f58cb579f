// Labels read from ld65's debug file: names for addresses and addresses for names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The names of a program's addresses, read from the debug file that ld65
// writes with --dbgfile (ca65 puts the labels in with -g). The file is text,
// one record a line: a record type, a tab, then key=value pairs separated
// by commas ("sym\tid=4,name=\"reset\",...,val=0xC000,seg=0,type=lab").
// Its first record is "version". The labels are its "sym" records of type
// "lab": code and data labels, and the variables reserved in RAM. A label
// inside a .proc or .scope is named as ca65 names it from outside
// ("wait::inner"); a cheap local label after the label it belongs to
// ("reset@loop"). Constants (type "equ") are not labels.
class Labels {
public:
    // Replaces the labels with the file's; false, with the labels as they
    // were, when it cannot be read or is no debug file.
    bool load(const std::string& path);
    // The debug file beside a ROM: its name with ".dbg" for its extension.
    static std::string fileBeside(const std::string& romPath);
    void clear();
    size_t size() const { return byName.size(); }

    // The name shown for an address, or null. Where several labels name it,
    // one outside any scope wins, then the first in the file.
    const std::string* nameAt(uint16_t address) const;
    // The label at or nearest before an address, at most MAX_OFFSET bytes
    // before it, and how far before; null when there is none.
    static constexpr uint16_t MAX_OFFSET = 0xFF;
    const std::string* nameBefore(uint16_t address, uint16_t& offset) const;
    // The address a name stands for.
    std::optional<uint16_t> find(const std::string& name) const;

private:
    std::map<std::string, uint16_t> byName;
    std::map<uint16_t, std::string> byAddress;
};
