// Core's movie glue: the console's record and replay, the recording written
// before a quit or another ROM, and the messages that report them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core.h"

namespace {

// What follows "Could not save movie: REASON" while the recording goes on.
constexpr const char* STILL_RECORDING = "Still recording: record FILE writes it elsewhere";

bool failed(std::string& reason) {
    reason = std::strerror(errno);
    return false;
}

// Whether a movie of about `bytes` can be written at path, found without
// touching what stands there. The movie is written beside its name, then
// put in its place: a trial file of that size beside it shows that the
// folder is there, can be written and has room. A device or FIFO that
// stands at the path is left to the writer.
bool canWrite(const std::string& path, size_t bytes, std::string& reason) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            return failed(reason);
        }
        if (!S_ISREG(status.st_mode)) return true;
        if (access(path.c_str(), W_OK) != 0) return failed(reason);
    }
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    std::string trial = folder + "/." + std::filesystem::path(path).filename().string() + ".trial-XXXXXX";
    const int fd = mkstemp(trial.data());
    if (fd < 0) return failed(reason);
    const std::vector<char> zeros(bytes, 0);
    size_t written = 0;
    bool ok = true;
    while (ok && written < zeros.size()) {
        const ssize_t n = write(fd, zeros.data() + written, zeros.size() - written);
        if (n <= 0)
            ok = failed(reason);
        else
            written += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && ok) ok = failed(reason);
    unlink(trial.c_str());
    return ok;
}

}  // namespace

void Core::commandRecord(const std::string& file) {
    if (recording()) {
        writeRecording(file.empty() ? movieFile : file, false);
        return;
    }
    if (file.empty()) {
        addMessage("Usage: record <file>", YELLOW, MESSAGE_TIME);
        return;
    }
    // The movie starts with the machine's state, as base64: its size, and a
    // little for the lines around it, is what the file must have room for.
    std::vector<uint8_t> start;
    saveState(start);
    std::string reason;
    if (!canWrite(file, start.size() * 4 / 3 + 1024, reason)) {
        addMessage("Cannot record to " + file + ": " + reason, RED, MESSAGE_TIME);
        return;
    }
    // A replay that was running hands the game to the player, who records from here.
    if (replaying()) stopReplay();
    movieFile = file;
    quitWithoutRecording = false;
    startRecording();
    addMessage("Recording: " + file, YELLOW, MESSAGE_TIME);
}

bool Core::writeRecording(const std::string& path, bool print) {
    auto say = [this, print](const std::string& text, uint32_t color) {
        if (print)
            report(text, color);
        else
            addMessage(text, color, MESSAGE_TIME);
    };
    std::string reason;
    if (!recordedSoFar().save(path, reason)) {
        say("Could not save movie: " + reason, RED);
        say(STILL_RECORDING, YELLOW);
        return false;
    }
    const Movie movie = stopRecording();
    movieFile = path;
    say("Recorded " + std::to_string(movie.frames.size()) + " frames: " + path, GREEN);
    return true;
}

bool Core::recordingKept(bool print) { return !recording() || writeRecording(movieFile, print); }

bool Core::quitRefused() {
    if (recordingKept(true)) return false;
    // The first quit that would lose the recording is refused; a second one
    // quits without it.
    if (quitWithoutRecording) {
        report("Quit without the recording: " + movieFile, RED);
        return false;
    }
    quitWithoutRecording = true;
    report("Quit again to leave without the recording", YELLOW);
    return true;
}

void Core::commandReplay(const std::string& file) {
    if (file.empty()) {
        if (!replaying()) {
            addMessage("Usage: replay <file>", YELLOW, MESSAGE_TIME);
            return;
        }
        stopReplay();
        addMessage("Replay stopped", YELLOW, MESSAGE_TIME);
        return;
    }
    Movie movie;
    std::string why;
    MovieLoad loaded = Movie::load(file, cart ? cart->imageHash() : 0, movie, why);
    if (loaded != MovieLoad::LOADED) {
        addMessage(why, RED, MESSAGE_TIME);
        return;
    }
    // A recording running is written first, so that the replay cannot
    // lose it; one that cannot be written goes on, and nothing replays.
    if (!recordingKept(false)) return;
    loaded = startReplay(movie);
    addMessage(Movie::loadMessage(loaded, file), loaded == MovieLoad::LOADED ? YELLOW : RED, MESSAGE_TIME);
    if (loaded == MovieLoad::LOADED) showLoadedState();
}

void Core::reportReplayEnd() {
    if (takeReplayEnd()) addMessage("Replay ended", GREEN, MESSAGE_TIME);
}
