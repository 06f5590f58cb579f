// The files the emulator reads and writes: a whole file read only from a
// regular file, and one writer for every file it saves (states, movies,
// screenshots, WAVs), which never leaves half a file where a good one was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Files {

// What reading a file came to.
enum class Read {
    OK,
    NOT_FOUND,    // nothing at the path
    NOT_REGULAR,  // a directory, a FIFO, a device ...: never opened to wait on
    TOO_LARGE,    // more than the reader takes
    UNREADABLE,   // the system refused it (permissions, an I/O error)
};

// The reason a save is refused when the path holds something that is not a
// regular file nor a device to write to: "Not a regular file".
extern const char* const NOT_REGULAR_REASON;

// Reads the whole of a regular file of at most maxSize bytes. A FIFO or a
// device is refused before anything waits on it: the file is opened without
// blocking and looked at before a byte is read.
Read readWhole(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes);
// The same, but a longer file gives its first maxSize bytes (never TOO_LARGE).
Read readStart(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes);
// The size of what stands at path when it is a regular file, else -1.
long long regularFileSize(const std::string& path);

// Writes one file. Through a symbolic link, the file written is the link's
// target. A regular file (or a new one) is written beside its place, as
// TARGET.part, and put in its place whole by commit(): until then, and
// whatever stops the writing (a failure, a kill), what stood at the path
// stands there still. A stale TARGET.part left by a killed save is cleared
// when the next save begins. A character device or a FIFO the user named
// is written directly (opened without blocking, so a FIFO nobody reads
// fails at once); anything else is refused (NOT_REGULAR_REASON).
class Writer {
public:
    Writer() = default;
    ~Writer() { abandon(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Starts the file; replace = false fails (EEXIST's reason) when a file
    // stands at the path already. False, with error() saying why, when the
    // file cannot be written.
    bool open(const std::string& path, bool replace = true);
    bool isOpen() const { return fd >= 0; }
    // Appends bytes; false, with error() set, once any write failed.
    bool write(const void* data, size_t size);
    // Writes bytes over what was written at offset: only a file written
    // beside its place can be written over (false for a device).
    bool writeAt(uint64_t offset, const void* data, size_t size);
    bool seekable() const { return beside; }
    // Puts the whole file in its place; false when any step failed, and
    // then nothing of it is left.
    bool commit();
    // Drops the file: what stood at the path is left as it was.
    void abandon();
    const std::string& error() const { return failure; }
    // The system's error number behind error() (EEXIST, ENOSPC ...), or 0.
    int errorNumber() const { return number; }

private:
    bool fail(int error);

    int fd = -1;
    bool beside = false;  // written as target + ".part"
    bool exclusive = false;
    std::string target;
    std::string failure;
    int number = 0;
};

// The writer's whole job for bytes known at once: false, with the system's
// reason, when they cannot be written.
bool writeWhole(const std::string& path, const uint8_t* data, size_t size, std::string& reason,
                bool replace = true);

}  // namespace Files
