// Labels read from ld65's debug file: names for addresses and addresses for names.
#include "debug/labels.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

constexpr char VERSION_RECORD[] = "version\t";

// One record's key=value pairs. A value in double quotes may hold commas;
// a backslash in it escapes the next character.
std::map<std::string, std::string> fields(const std::string& text) {
    std::map<std::string, std::string> result;
    size_t i = 0;
    while (i < text.size()) {
        const size_t equals = text.find('=', i);
        if (equals == std::string::npos) break;
        const std::string key = text.substr(i, equals - i);
        std::string value;
        i = equals + 1;
        if (i < text.size() && text[i] == '"') {
            for (i++; i < text.size() && text[i] != '"'; i++) {
                if (text[i] == '\\' && i + 1 < text.size()) i++;
                value += text[i];
            }
            i++;  // the closing quote
        } else {
            const size_t end = text.find(',', i);
            value = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? text.size() : end;
        }
        if (i < text.size() && text[i] == ',') i++;
        result[key] = value;
    }
    return result;
}

// A number as the file writes them: decimal, or hexadecimal after "0x".
std::optional<long> number(const std::map<std::string, std::string>& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || it->second.empty()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(it->second.c_str(), &end, 0);
    if (*end != '\0') return std::nullopt;
    return value;
}

struct Scope {
    std::string name;
    long parent = -1;
};

struct Symbol {
    std::string name;
    long scope = -1;
    long parent = -1;  // the label a cheap local belongs to
    long value = 0;
};

// "outer::inner::" for a scope, "" for the file's unnamed outermost one.
std::string scopePrefix(const std::map<long, Scope>& scopes, long id) {
    std::string prefix;
    // A parent chain longer than the scopes can only be a loop in a broken file.
    for (size_t depth = 0; depth <= scopes.size(); depth++) {
        const auto it = scopes.find(id);
        if (it == scopes.end() || it->second.name.empty()) break;
        prefix = it->second.name + "::" + prefix;
        id = it->second.parent;
    }
    return prefix;
}

// A label in a scope, or a cheap local one.
bool isLocal(const std::string& name) {
    return name.find("::") != std::string::npos || name.find('@') != std::string::npos;
}

// The scopes and labels of a debug file, the labels in the file's order.
struct DebugFile {
    std::map<long, Scope> scopes;
    std::map<long, Symbol> symbols;
    std::vector<long> order;  // symbol ids as the file lists them
};

// One line of the file: a scope, or a symbol that is a label, is kept.
void readRecord(const std::string& line, DebugFile& file) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return;
    const std::string type = line.substr(0, tab);
    if (type != "sym" && type != "scope") return;
    const auto record = fields(line.substr(tab + 1));
    const std::optional<long> id = number(record, "id");
    const auto name = record.find("name");
    if (!id || name == record.end()) return;
    if (type == "scope") {
        file.scopes[*id] = Scope{name->second, number(record, "parent").value_or(-1)};
        return;
    }
    const auto kind = record.find("type");
    const std::optional<long> value = number(record, "val");
    if (kind == record.end() || kind->second != "lab" || !value) return;
    file.symbols[*id] = Symbol{name->second, number(record, "scope").value_or(-1),
                               number(record, "parent").value_or(-1), *value};
    file.order.push_back(*id);
}

// A label's name with its scopes ("outer::inner::name"); a cheap local one
// follows its label's. None when that label is not in the file.
std::optional<std::string> fullName(const DebugFile& file, const Symbol& symbol) {
    if (symbol.parent < 0) return scopePrefix(file.scopes, symbol.scope) + symbol.name;
    const auto parent = file.symbols.find(symbol.parent);
    if (parent == file.symbols.end()) return std::nullopt;
    return scopePrefix(file.scopes, parent->second.scope) + parent->second.name + symbol.name;
}

}  // namespace

bool Labels::load(const std::string& path) {
    // Only a file can be one (a device such as /dev/zero would be read for
    // ever), and it says so in its first bytes.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path);
    char start[sizeof VERSION_RECORD - 1] = {};
    if (!in.read(start, sizeof start) || std::string(start, sizeof start) != VERSION_RECORD) return false;
    std::string line;
    std::getline(in, line);  // the rest of the version record
    DebugFile file;
    while (std::getline(in, line)) readRecord(line, file);

    clear();
    for (const long id : file.order) {
        const Symbol& symbol = file.symbols[id];
        const std::optional<std::string> found = fullName(file, symbol);
        if (!found) continue;
        const std::string& name = *found;
        const auto address = static_cast<uint16_t>(symbol.value);
        byName.emplace(name, address);
        // An address shows its outermost label: one outside any scope wins over a local one.
        const auto shown = byAddress.find(address);
        if (shown == byAddress.end())
            byAddress.emplace(address, name);
        else if (isLocal(shown->second) && !isLocal(name))
            shown->second = name;
    }
    return true;
}

std::string Labels::fileBeside(const std::string& romPath) {
    return std::filesystem::path(romPath).replace_extension(".dbg").string();
}

void Labels::clear() {
    byName.clear();
    byAddress.clear();
}

const std::string* Labels::nameAt(uint16_t address) const {
    const auto it = byAddress.find(address);
    return it == byAddress.end() ? nullptr : &it->second;
}

const std::string* Labels::nameBefore(uint16_t address, uint16_t& offset) const {
    auto it = byAddress.upper_bound(address);
    if (it == byAddress.begin()) return nullptr;
    --it;
    if (address - it->first > MAX_OFFSET) return nullptr;
    offset = static_cast<uint16_t>(address - it->first);
    return &it->second;
}

std::optional<uint16_t> Labels::find(const std::string& name) const {
    const auto it = byName.find(name);
    if (it == byName.end()) return std::nullopt;
    return it->second;
}
