// Arbitrary text as a movie file: it is read whole or refused, and a movie
// read writes a text that reads back to the same movie.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Movie movie;
    if (!Movie::parse(std::string(reinterpret_cast<const char*>(data), size), movie)) return 0;
    Movie again;
    if (!Movie::parse(movie.text(), again)) std::abort();
    if (again.game != movie.game || again.start != movie.start || again.frames != movie.frames) std::abort();
    return 0;
}
