// Saved states' format: the writer and reader each part lists its fields to.
#include "states/state_format.h"

StateWriter::StateWriter(std::vector<uint8_t>& target, uint64_t cartHash) : out(target) {
    put(StateFormat::MAGIC);
    put(StateFormat::VERSION);
    put(cartHash);
}

void StateWriter::beginSection(uint32_t tag, uint32_t version) {
    put(tag);
    put(version);
    sectionVersion = version;
    sectionStart = length;
    put(uint32_t{0});  // the length, filled in by endSection
}

void StateWriter::endSection() {
    encode(length - sectionStart - sizeof(uint32_t), out.data() + sectionStart, sizeof(uint32_t));
}

void StateWriter::bytes(const uint8_t* data, size_t size) { append(data, size); }

StateReader::StateReader(const uint8_t* stateData, size_t stateSize) : data(stateData), size(stateSize) {
    // The header and the section lengths are read here, outside any
    // section: give the whole state as the room to read in.
    good = true;
    sectionEnd = size;
    uint32_t magic = 0;
    if (!take(magic, StateFormat::MAGIC, StateFormat::MAGIC) || !take(layout, 1u, ~0u)) return;
    if (layout > StateFormat::VERSION) {
        fromNewer = true;
        return;
    }
    if (!take(hash, uint64_t{0}, ~uint64_t{0})) return;
    while (position < size) {
        uint32_t tag = 0, version = 0, length = 0;
        if (!take(tag, 0u, ~0u) || (layout > StateFormat::LAST_OLD_LAYOUT && !take(version, 0u, ~0u)) ||
            !take(length, 0u, ~0u) || length > size - position)
            return;
        position += length;
    }
    formed = true;
}

void StateReader::start(Pass newPass) {
    pass = newPass;
    good = formed;
    position = sectionEnd = StateFormat::HEADER_SIZE;
}

bool StateReader::beginSection(uint32_t tag, uint32_t version) {
    sectionVersion = 0;
    // A section the state lacks (another's follows, or none) reads as
    // version 0 with no contents. The headers were checked when the state
    // was opened: a tag follows wherever a section may begin.
    if (good && (position == size || readTag(position) != tag)) {
        sectionEnd = position;
        return true;
    }
    sectionEnd = size;
    uint32_t found = 0, length = 0;
    if (take(found, tag, tag)) {
        if (layout <= StateFormat::LAST_OLD_LAYOUT)
            sectionVersion = StateFormat::oldLayoutVersion(layout, tag);
        else if (take(sectionVersion, 0u, ~0u) && sectionVersion > version)
            fromNewer = true;
    }
    // The lengths were checked when the state was opened.
    if (!good || sectionVersion < 1 || sectionVersion > version || !take(length, 0u, ~0u)) {
        failed();
        sectionEnd = position;
        return false;
    }
    sectionEnd = position + length;
    return true;
}

void StateReader::endSection() {
    if (position != sectionEnd) failed();
    position = sectionEnd;
}

void StateReader::endState() {
    if (position != size) failed();
}

void StateReader::bytes(uint8_t* memory, size_t count) {
    const uint8_t* in = claim(count);
    if (in && applying()) std::memcpy(memory, in, count);
}

void StateReader::floats(float* values, size_t count, float lo, float hi) {
    for (size_t i = 0; i < count; i++) field(values[i], lo, hi);
}

const uint8_t* StateReader::claim(size_t count) {
    if (!good) return nullptr;
    if (count > sectionEnd - position) {
        failed();
        return nullptr;
    }
    const uint8_t* at = data + position;
    position += count;
    return at;
}
