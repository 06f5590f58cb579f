// Screenshots: the picture saved as a PNG file.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "composite.h"

// Saves the emulated picture as a PNG file: 256x240, opaque RGB, without
// the message overlay; or another picture of ARGB words (the picture unit's
// viewer). A screenshot taken in the window never overwrites a file: the
// name gets a -2, -3, ... suffix while the plain one exists.
class Screenshot {
public:
    // The most files one second can name: the plain name and its suffixes up to -MAX_SUFFIX.
    static constexpr int MAX_SUFFIX = 9999;

    struct Result {
        bool saved = false;
        std::string name;   // the file written, as given to the file system
        std::string error;  // why nothing was written
    };

    // Writes frame (WIDTH x HEIGHT ARGB words, row by row) into folder as
    // lumavox-YYYYMMDD-HHMMSS.png, the time being `when` in local time. In
    // the folder "." the name is the file's name alone.
    static Result save(const uint32_t* frame, const std::string& folder, std::time_t when);
    // Writes frame as the PNG file path, in the same form, replacing a file
    // of that name only by a whole picture (see Files::Writer: through a
    // link, to its target; a device is written, a folder refused).
    static Result saveAs(const uint32_t* frame, const std::string& path);
    // The same for a picture of width x height words.
    static Result save(const uint32_t* pixels, int width, int height, const std::string& folder,
                       std::time_t when);

    // lumavox-YYYYMMDD-HHMMSS for `when` in local time.
    static std::string baseName(std::time_t when);
};
