// Screenshots: the picture saved as a PNG file.
#include "output/screenshot.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int RGB_BYTES = 3;

// Where libpng's output goes, and the first reason it failed. Plain data: a
// failure leaves libpng by a long jump, which runs no destructor.
struct PngSink {
    std::FILE* file;
    char error[256];
};

void keepFirstError(PngSink* sink, const char* text) {
    if (sink->error[0] == '\0') std::snprintf(sink->error, sizeof sink->error, "%s", text);
}

void writeData(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->file) != length) {
        keepFirstError(sink, std::strerror(errno));
        png_error(png, "write failed");
    }
}

void flushData(png_structp png) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fflush(sink->file) != 0) {
        keepFirstError(sink, std::strerror(errno));
        png_error(png, "write failed");
    }
}

void onError(png_structp png, png_const_charp message) {
    keepFirstError(static_cast<PngSink*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Encodes rows of RGB bytes into file; false with sink.error set on failure.
bool encode(PngSink& sink, const std::vector<png_byte>& rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (!png) {
        keepFirstError(&sink, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        keepFirstError(&sink, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, writeData, flushData);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, &rgb[static_cast<size_t>(y) * width * RGB_BYTES]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The picture's ARGB words as RGB bytes; the alpha byte is dropped.
std::vector<png_byte> toRgb(const uint32_t* frame, int width, int height) {
    std::vector<png_byte> rgb;
    rgb.reserve(static_cast<size_t>(width) * height * RGB_BYTES);
    for (int i = 0; i < width * height; i++) {
        rgb.push_back(static_cast<png_byte>(frame[i] >> 16));
        rgb.push_back(static_cast<png_byte>(frame[i] >> 8));
        rgb.push_back(static_cast<png_byte>(frame[i]));
    }
    return rgb;
}

// Writes the picture into file, which was just created as result.name, and
// closes it; an unfinished file is ours and goes.
void writeFile(std::FILE* file, const uint32_t* frame, int width, int height, Screenshot::Result& result) {
    PngSink sink{file, ""};
    bool written = encode(sink, toRgb(frame, width, height), width, height);
    if (std::fclose(file) != 0 && written) {
        keepFirstError(&sink, std::strerror(errno));
        written = false;
    }
    if (!written) {
        std::remove(result.name.c_str());
        result.error = sink.error;
        return;
    }
    result.saved = true;
}

}  // namespace

std::string Screenshot::baseName(std::time_t when) {
    std::tm local{};
    char text[64] = "lumavox";
    if (localtime_r(&when, &local)) std::strftime(text, sizeof text, "lumavox-%Y%m%d-%H%M%S", &local);
    return text;
}

Screenshot::Result Screenshot::save(const uint32_t* frame, const std::string& folder, std::time_t when) {
    return save(frame, Composite::WIDTH, Composite::HEIGHT, folder, when);
}

Screenshot::Result Screenshot::save(const uint32_t* frame, int width, int height, const std::string& folder,
                                    std::time_t when) {
    Result result;
    if (!frame) {
        result.error = "no picture";
        return result;
    }
    const std::string stem = (folder.empty() || folder == "." ? "" : folder + "/") + baseName(when);
    // "x": the file is created here or not at all, so an existing one is never touched.
    std::FILE* file = nullptr;
    for (int suffix = 1; suffix <= MAX_SUFFIX && !file; suffix++) {
        result.name = stem + (suffix == 1 ? "" : "-" + std::to_string(suffix)) + ".png";
        file = std::fopen(result.name.c_str(), "wbx");
        if (!file && errno != EEXIST) break;
    }
    if (!file) {
        result.error = std::strerror(errno);
        return result;
    }
    writeFile(file, frame, width, height, result);
    return result;
}

Screenshot::Result Screenshot::saveAs(const uint32_t* frame, const std::string& path) {
    Result result;
    result.name = path;
    if (!frame) {
        result.error = "no picture";
        return result;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        result.error = std::strerror(errno);
        return result;
    }
    writeFile(file, frame, Composite::WIDTH, Composite::HEIGHT, result);
    return result;
}
