// The watch on the ROM's file (--watch): tells when it has been rebuilt.
#include "desktop/rom_watcher.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "cart.h"
#include "files/files.h"

// Tells of a change to the file once its size and write time have held still for SETTLE_MS, so a
// build still being written is not reported. watch takes the baseline, and poll, given times from
// the same clock, compares later looks with it.
RomWatcher::Signature RomWatcher::look() const {
    std::error_code error;
    Signature signature;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return signature;
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) return signature;
    signature.exists = true;
    signature.size = size;
    signature.modified = static_cast<int64_t>(modified.time_since_epoch().count());
    return signature;
}

void RomWatcher::watch(const std::string& path, uint64_t nowMs) {
    file = path;
    loaded = seen = look();
    seenSince = lastLook = nowMs;
}

bool RomWatcher::poll(uint64_t nowMs) {
    if (file.empty() || nowMs - lastLook < POLL_MS) return false;
    lastLook = nowMs;
    const Signature now = look();
    if (now != seen) {
        seen = now;
        seenSince = nowMs;
        return false;
    }
    if (now == loaded || nowMs - seenSince < SETTLE_MS || !whole()) return false;
    loaded = now;
    return true;
}

// An assembler that writes the file in pieces may pause between them: a
// file shorter than its header says is waited for, however long it stands.
bool RomWatcher::whole() const {
    std::vector<uint8_t> header;
    if (Files::readStart(file, Cart::HEADER_SIZE, header) != Files::Read::OK ||
        header.size() < Cart::HEADER_SIZE)
        return true;
    const long long size = Files::regularFileSize(file);
    return size < 0 || static_cast<size_t>(size) >= Cart::describedSize(header.data());
}
