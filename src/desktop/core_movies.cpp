// Core's movie glue: the console's record and replay, and the messages that report them.
#include "core.h"

void Core::commandRecord(const std::string& file) {
    if (recording()) {
        const Movie movie = stopRecording();
        std::string reason;
        if (movie.save(movieFile, reason))
            addMessage("Recorded " + std::to_string(movie.frames.size()) + " frames: " + movieFile, GREEN,
                       MESSAGE_TIME);
        else
            addMessage("Could not save movie: " + reason, RED, MESSAGE_TIME);
        return;
    }
    if (file.empty()) {
        addMessage("Usage: record <file>", YELLOW, MESSAGE_TIME);
        return;
    }
    // A replay that was running hands the game to the player, who records from here.
    if (replaying()) stopReplay();
    movieFile = file;
    startRecording();
    addMessage("Recording: " + file, YELLOW, MESSAGE_TIME);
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
    MovieLoad loaded = Movie::load(file, cart ? cart->imageHash() : 0, movie);
    if (loaded == MovieLoad::LOADED) {
        // A recording running is written first, so that the replay cannot lose it.
        if (recording()) commandRecord("");
        loaded = startReplay(movie);
    }
    switch (loaded) {
        case MovieLoad::LOADED:
            addMessage("Replaying: " + file, YELLOW, MESSAGE_TIME);
            showLoadedState();
            break;
        case MovieLoad::OTHER_GAME:
            addMessage("Movie is for another game: " + file, RED, MESSAGE_TIME);
            break;
        default:
            addMessage("Invalid movie file: " + file, RED, MESSAGE_TIME);
            break;
    }
}

void Core::reportReplayEnd() {
    if (takeReplayEnd()) addMessage("Replay ended", GREEN, MESSAGE_TIME);
}
