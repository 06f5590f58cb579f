// The files the emulator reads and writes: whole reads of regular files, and
// the one writer of every saved file (beside its place, then renamed).
#include "files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace Files {

const char* const NOT_REGULAR_REASON = "Not a regular file";

namespace {

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int MAX_LINKS = 40;
const char* const PART_SUFFIX = ".part";

// The file a path names once its symbolic links are followed; a link to
// nothing names the file it would point at. False (errno set) for a loop.
bool followLinks(std::string path, std::string& target) {
    for (int links = 0; links <= MAX_LINKS; links++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
        if (length < 0) return false;
        const std::string to(link, static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        // A relative link is read from the folder that holds it.
        path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    errno = ELOOP;
    return false;
}

// Reads a regular file up to maxSize bytes; `whole` makes a longer one TOO_LARGE.
Read readFile(const std::string& path, size_t maxSize, bool whole, std::vector<uint8_t>& bytes) {
    // Without blocking: opening a FIFO no one writes to would wait forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Read::NOT_FOUND : Read::UNREADABLE;
    struct stat st;
    Read result = Read::OK;
    if (fstat(fd, &st) != 0)
        result = Read::UNREADABLE;
    else if (!S_ISREG(st.st_mode))
        result = Read::NOT_REGULAR;
    bytes.clear();
    uint8_t block[65536];
    while (result == Read::OK) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got == 0) break;
        if (got < 0) {
            if (errno != EINTR) result = Read::UNREADABLE;
            continue;
        }
        const size_t room = maxSize - bytes.size();
        if (static_cast<size_t>(got) > room && whole) {
            result = Read::TOO_LARGE;
            continue;
        }
        bytes.insert(bytes.end(), block, block + std::min(room, static_cast<size_t>(got)));
        if (bytes.size() == maxSize && !whole) break;
    }
    // The reason of a failed read outlives the close.
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
}

}  // namespace

Read readWhole(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes) {
    return readFile(path, maxSize, true, bytes);
}

Read readStart(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes) {
    return readFile(path, maxSize, false, bytes);
}

long long regularFileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

bool Writer::open(const std::string& path, bool replace) {
    abandon();
    failure.clear();
    number = 0;
    exclusive = !replace;
    if (!followLinks(path, target)) return fail(errno);
    struct stat st;
    const bool exists = lstat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return fail(errno);
    if (exists && !replace) return fail(EEXIST);
    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // The device itself is written: it is never replaced by a file.
        fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return fail(errno);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        beside = false;
        return true;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        failure = NOT_REGULAR_REASON;
        return false;
    }
    // A part left by a save that was killed goes first; one that is not a
    // regular file is never written through.
    const std::string part = target + PART_SUFFIX;
    if (::unlink(part.c_str()) != 0 && errno != ENOENT) return fail(errno);
    fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return fail(errno);
    // The file that takes an earlier one's place keeps its permissions.
    if (exists) fchmod(fd, st.st_mode & 07777);
    beside = true;
    return true;
}

bool Writer::write(const void* data, size_t size) {
    if (fd < 0 || !failure.empty()) return false;
    const auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(written < 0 ? errno : EIO);
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool Writer::writeAt(uint64_t offset, const void* data, size_t size) {
    if (fd < 0 || !failure.empty()) return false;
    if (!beside) return fail(ESPIPE);
    const auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, at, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(written < 0 ? errno : EIO);
        at += written;
        offset += static_cast<uint64_t>(written);
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool Writer::commit() {
    if (fd < 0) return false;
    // On disk before it takes the earlier file's place: a crash then leaves
    // one whole file or the other.
    if (failure.empty() && beside && ::fsync(fd) != 0 && errno != EINVAL) fail(errno);
    if (::close(fd) != 0 && failure.empty()) fail(errno);
    fd = -1;
    if (!beside) return failure.empty();
    const std::string part = target + PART_SUFFIX;
    if (failure.empty()) {
        if (!exclusive) {
            if (std::rename(part.c_str(), target.c_str()) != 0) fail(errno);
        } else if (::link(part.c_str(), target.c_str()) != 0) {
            // A link puts the file in place only if none stands there; a
            // file system without links takes the rename.
            if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
                fail(errno);
            else if (::access(target.c_str(), F_OK) == 0)
                fail(EEXIST);
            else if (std::rename(part.c_str(), target.c_str()) != 0)
                fail(errno);
        }
    }
    ::unlink(part.c_str());
    return failure.empty();
}

void Writer::abandon() {
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
    if (beside) ::unlink((target + PART_SUFFIX).c_str());
}

bool Writer::fail(int error) {
    if (!failure.empty()) return false;
    number = error ? error : EIO;
    failure = std::strerror(number);
    return false;
}

bool writeWhole(const std::string& path, const uint8_t* data, size_t size, std::string& reason,
                bool replace) {
    Writer writer;
    const bool written = writer.open(path, replace) && writer.write(data, size) && writer.commit();
    if (!written) reason = writer.error();
    return written;
}

}  // namespace Files
