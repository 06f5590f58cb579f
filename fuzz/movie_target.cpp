// Arbitrary text as a movie file: it is read whole or refused with a reason
// and a line within the text, and a movie read writes a text that reads
// back to the same movie.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Movie movie;
    Movie::Problem problem;
    if (!Movie::parse(text, movie, problem)) {
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        if (problem.reason.empty() || problem.line > lines || !movie.frames.empty()) std::abort();
        return 0;
    }
    Movie again;
    if (!Movie::parse(movie.text(), again)) std::abort();
    if (again.game != movie.game || again.start != movie.start || again.frames != movie.frames ||
        again.zapper != movie.zapper)
        std::abort();
    return 0;
}
