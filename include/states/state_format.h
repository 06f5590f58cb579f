// Saved states' format: the writer and reader each part lists its fields to.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

// A saved state of the machine: the same bytes in memory and in a file,
// little-endian whatever the host.
//
//   offset  size  contents
//   0       4     the magic word "LVXS"
//   4       4     the file's layout (VERSION): how the header and the
//                 sections' headers are laid out
//   8       8     the cartridge's fingerprint (Cart::imageHash; 0 without one)
//   16            the sections, one after the other to the end of the state
//
// A section is a four-letter tag, the version of its contents (4 bytes),
// the length of its contents (4 bytes), and the contents. The machine writes
// one section for each of its parts, in this order: CPU, RAM (work RAM),
// PPU, APU, CART (the board's RAM), PAD1, PAD2. Each part writes and reads
// its own contents (its visitState, below): integers little-endian in their
// own width, a flag as one byte 0 or 1, a float as the bits of an IEEE
// single.
//
// Each part numbers its contents' versions itself (its STATE_VERSION,
// beside its visitState), and raises its number whenever its list changes.
// A reader takes a section of any version up to its part's, upgrading an
// older one as the part's list says (since and added, below): a field added
// later gets its power-on value; a shape that changed is converted. A
// section of a later version than the part's, or a file of a later layout,
// is refused as newer than the program (StateReader::newer). A part may
// write an older version than its own when that holds all it has, so that
// older programs still read it (a port without the Zapper:
// Controller::savedStateVersion).
//
// Files of layouts 1 and 2 had one version for the whole file and sections
// without a version of their own (a tag, then the length): their sections
// are read at the versions of that time (OLD_LAYOUT_SECTIONS).
//
// Adding a section kind: a tag below, a STATE_VERSION and saveState /
// loadState in the part, and its line in Machine::forEachPart. The states
// written before lack the section, which then reads as version 0 with no
// contents: a part that lists its members with added(1, ...) takes its
// power-on values from them.

// A tag: four letters, stored in their order (read little-endian).
constexpr uint32_t stateTag(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24;
}

struct StateFormat {
    static constexpr uint32_t MAGIC = stateTag("LVXS");
    // The file's layout; the sections' contents have versions of their own.
    static constexpr uint32_t VERSION = 3;
    static constexpr size_t HEADER_SIZE = 16;
    static constexpr size_t SECTION_HEADER_SIZE = 12;
    // Layouts 1 and 2: a section's header was its tag and its length.
    static constexpr uint32_t LAST_OLD_LAYOUT = 2;

    static constexpr uint32_t CPU = stateTag("CPU ");
    static constexpr uint32_t RAM = stateTag("RAM ");
    static constexpr uint32_t PPU = stateTag("PPU ");
    static constexpr uint32_t APU = stateTag("APU ");
    static constexpr uint32_t CART = stateTag("CART");
    static constexpr uint32_t PAD1 = stateTag("PAD1");
    static constexpr uint32_t PAD2 = stateTag("PAD2");

    // The sections of files of layouts 1 and 2 whose version was not 1:
    // layout 2 came with the audio unit's version 2.
    struct OldLayoutSection {
        uint32_t layout;
        uint32_t tag;
        uint32_t version;
    };
    static constexpr OldLayoutSection OLD_LAYOUT_SECTIONS[] = {{2, APU, 2}};
    static uint32_t oldLayoutVersion(uint32_t layout, uint32_t tag) {
        for (const OldLayoutSection& section : OLD_LAYOUT_SECTIONS)
            if (section.layout == layout && section.tag == tag) return section.version;
        return 1;
    }

    // A value's bits as they are stored, and back (false for bits that no
    // value of T has: a flag other than 0 or 1).
    template <class T>
    static uint64_t toBits(T value) {
        if constexpr (std::is_same_v<T, bool>) {
            return value ? 1 : 0;
        } else if constexpr (std::is_floating_point_v<T>) {
            static_assert(sizeof(T) == sizeof(uint32_t), "floats are kept as IEEE singles");
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            return bits;
        } else {
            return static_cast<std::make_unsigned_t<T>>(value);
        }
    }
    template <class T>
    static bool fromBits(uint64_t bits, T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            value = bits == 1;
            return bits <= 1;
        } else if constexpr (std::is_floating_point_v<T>) {
            const auto single = static_cast<uint32_t>(bits);
            std::memcpy(&value, &single, sizeof value);
            return true;
        } else {
            value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
            return true;
        }
    }
};

// The parts list their state once, in a template member visitState(self,
// visitor), and the same list writes a state (StateWriter) and reads one
// (StateReader). A list is made of:
//   field(member[, lo, hi])       a member; a loaded value must lie in lo..hi
//                                 (a float's default range keeps out NaN
//                                 and the infinities)
//   value(local, lo, hi)          a number the list itself needs further on,
//                                 stored into the local by both passes below
//   bytes(array) / floats(...)    a run of memory
//   time(base, member, lo, hi)    a point in time, kept as its distance
//                                 lo..hi after base (a member listed earlier)
// and, for the section's older versions:
//   since(version)                whether the section holds what its part
//                                 listed from that version on (always, when
//                                 writing): a list reads an older shape
//                                 under it and converts it
//   added(version, member, fresh[, lo, hi])
//                                 a member listed from that version on; an
//                                 older section gives it `fresh`, the value
//                                 power-on gives it

// A range's bounds take the member's own type, so that they can be
// written as plain numbers.
template <class T>
struct StateBound {
    using type = T;
};

// StateWriter: writes a state into a byte vector, over what it held, and
// leaves it the state's size when the writer goes: saving allocates nothing
// once the vector has grown.
class StateWriter {
public:
    StateWriter(std::vector<uint8_t>& out, uint64_t cartHash);
    ~StateWriter() { out.resize(length); }
    StateWriter(const StateWriter&) = delete;
    StateWriter& operator=(const StateWriter&) = delete;

    // A section of this tag, its contents of this version (its part's own).
    void beginSection(uint32_t tag, uint32_t version);
    void endSection();

    // A state is always written in its parts' present versions.
    bool since(uint32_t version) const { return sectionVersion >= version; }

    template <class T>
    void field(const T& member) {
        put(member);
    }
    template <class T>
    void added(uint32_t, const T& member, typename StateBound<T>::type) {
        put(member);
    }
    template <class T>
    void added(uint32_t, const T& member, typename StateBound<T>::type, typename StateBound<T>::type,
               typename StateBound<T>::type) {
        put(member);
    }
    template <class T>
    void field(const T& member, typename StateBound<T>::type, typename StateBound<T>::type) {
        put(member);
    }
    template <class T>
    void value(const T& local, typename StateBound<T>::type, typename StateBound<T>::type) {
        put(local);
    }
    void bytes(const uint8_t* data, size_t size);
    template <size_t N>
    void bytes(const std::array<uint8_t, N>& memory) {
        bytes(memory.data(), N);
    }
    void floats(const float* values, size_t count, float, float) {
        for (size_t i = 0; i < count; i++) put(values[i]);
    }
    void time(int64_t base, int64_t member, int64_t, int64_t) {
        put(static_cast<int64_t>(static_cast<uint64_t>(member) - static_cast<uint64_t>(base)));
    }

private:
    template <class T>
    void put(T value) {
        uint8_t encoded[sizeof(T)];
        encode(StateFormat::toBits(value), encoded, sizeof encoded);
        append(encoded, sizeof encoded);
    }
    static void encode(uint64_t bits, uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; i++) out[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    void append(const uint8_t* data, size_t size) {
        // Within the vector's size no byte is set twice: only growing it
        // (the first states saved into it) costs more than the copy.
        if (size > out.size() - length) out.resize(std::max(2 * out.size(), length + size));
        std::memcpy(out.data() + length, data, size);
        length += size;
    }

    std::vector<uint8_t>& out;
    size_t length = 0;  // the bytes written
    size_t sectionStart = 0;
    uint32_t sectionVersion = 0;
};

// StateReader: reads a state in two passes over the same lists. The first
// (CHECK) reads every value and checks it against its range without storing
// anything; only when the whole state passed does the second (APPLY) store
// the values. So a state that fails anywhere changes nothing.
class StateReader {
public:
    enum Pass { CHECK, APPLY };

    // Checks the header and the sections' lengths: a whole state of a
    // layout this program reads, each section within the data, nothing
    // after the last.
    StateReader(const uint8_t* data, size_t size);
    bool wellFormed() const { return formed; }
    // The state was written by a later program: a layout after VERSION
    // (the state is not well formed), or a section of a version after its
    // part's (its pass fails there).
    bool newer() const { return fromNewer; }
    uint64_t cartHash() const { return hash; }

    // Starts a pass at the first section.
    void start(Pass newPass);
    bool applying() const { return pass == APPLY; }
    // False once anything was missing, out of its range or left over.
    bool ok() const { return good; }

    // The next section must have this tag, and contents of a version up
    // to `version` (its part's); they are read until endSection, which
    // checks that they were read to their end. A state that lacks the
    // section (one written before its part had one) gives it version 0 and
    // no contents: what the part lists with added() takes its power-on
    // value, and anything else fails.
    bool beginSection(uint32_t tag, uint32_t version);
    void endSection();
    // After the last section the reader expected: the state must end there.
    void endState();
    // A rule between values that their ranges alone cannot state: the
    // reader fails when it does not hold.
    void require(bool holds) {
        if (!holds) failed();
    }

    template <class T>
    void field(T& member) {
        field(member, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
    }
    template <class T>
    void field(T& member, typename StateBound<T>::type lo, typename StateBound<T>::type hi) {
        T loaded{};
        if (take(loaded, lo, hi) && applying()) member = loaded;
    }
    template <class T>
    void value(T& local, typename StateBound<T>::type lo, typename StateBound<T>::type hi) {
        T loaded{};
        if (take(loaded, lo, hi)) local = loaded;
    }
    void bytes(uint8_t* data, size_t size);
    template <size_t N>
    void bytes(std::array<uint8_t, N>& memory) {
        bytes(memory.data(), N);
    }
    void floats(float* values, size_t count, float lo, float hi);
    void time(int64_t base, int64_t& member, int64_t lo, int64_t hi) {
        int64_t distance = 0;
        if (take(distance, lo, hi) && applying())
            member = static_cast<int64_t>(static_cast<uint64_t>(base) + static_cast<uint64_t>(distance));
    }

    // The open section's version, and what it holds.
    uint32_t version() const { return sectionVersion; }
    bool since(uint32_t version) const { return sectionVersion >= version; }
    template <class T>
    void added(uint32_t version, T& member, typename StateBound<T>::type fresh) {
        added(version, member, fresh, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
    }
    template <class T>
    void added(uint32_t version, T& member, typename StateBound<T>::type fresh,
               typename StateBound<T>::type lo, typename StateBound<T>::type hi) {
        if (since(version))
            field(member, lo, hi);
        else if (applying() && good)
            member = fresh;
    }

private:
    // Reads the next value of the section into `out`; false (and the
    // reader fails) when the section has no more room or the value is not
    // one that T's encoding or lo..hi allows.
    template <class T>
    bool take(T& out, T lo, T hi) {
        const uint8_t* in = claim(sizeof(T));
        if (!in) return false;
        uint64_t bits = 0;
        for (size_t i = 0; i < sizeof(T); i++) bits |= uint64_t{in[i]} << (8 * i);
        // Written so that a NaN, which compares false with everything, fails.
        if (!StateFormat::fromBits(bits, out) || !(out >= lo && out <= hi)) return failed();
        return true;
    }
    // The next `size` bytes of the open section, or null (and the reader
    // fails) when the section ends before them.
    const uint8_t* claim(size_t size);
    // The four-letter tag stored at `at`.
    uint32_t readTag(size_t at) const {
        return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    }
    bool failed() {
        good = false;
        return false;
    }

    const uint8_t* data;
    size_t size;
    bool formed = false;
    bool fromNewer = false;
    uint32_t layout = 0;
    uint32_t sectionVersion = 0;
    uint64_t hash = 0;
    Pass pass = CHECK;
    bool good = false;
    size_t position = 0;
    size_t sectionEnd = 0;
};
