// Screenshots: the picture saved as a PNG file.
#include "output/screenshot.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "files/files.h"

namespace {

constexpr int RGB_BYTES = 3;

// Where libpng's output goes (the file's bytes, in memory), and the first
// reason it failed. Plain data: a failure leaves libpng by a long jump,
// which runs no destructor.
struct PngSink {
    std::vector<uint8_t>* bytes;
    char error[256];
};

void keepFirstError(PngSink* sink, const char* text) {
    if (sink->error[0] == '\0') std::snprintf(sink->error, sizeof sink->error, "%s", text);
}

void writeData(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes->insert(sink->bytes->end(), data, data + length);
}

void flushData(png_structp) {}

void onError(png_structp png, png_const_charp message) {
    keepFirstError(static_cast<PngSink*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Encodes rows of RGB bytes into the sink; false with sink.error set on failure.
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

// The picture as a PNG file's bytes; false, with result.error set, when it
// cannot be encoded.
bool encodePicture(const uint32_t* frame, int width, int height, std::vector<uint8_t>& png,
                   Screenshot::Result& result) {
    PngSink sink{&png, ""};
    if (encode(sink, toRgb(frame, width, height), width, height)) return true;
    result.error = sink.error;
    return false;
}

// Writes the bytes as the file result.name (Files::Writer: an earlier file
// stays until the new one is whole; one left unfinished by a failure goes).
// Without `replace`, a file standing at the name is left, and the error
// number is EEXIST.
int writePicture(const std::vector<uint8_t>& png, bool replace, Screenshot::Result& result) {
    Files::Writer writer;
    if (writer.open(result.name, replace) && writer.write(png.data(), png.size()) && writer.commit()) {
        result.saved = true;
        result.error.clear();
        return 0;
    }
    result.error = writer.error();
    return writer.errorNumber();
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
    std::vector<uint8_t> png;
    if (!encodePicture(frame, width, height, png, result)) return result;
    // A file is created at a name no file stands at, or not at all: an
    // existing one is never touched.
    for (int suffix = 1; suffix <= MAX_SUFFIX; suffix++) {
        result.name = stem + (suffix == 1 ? "" : "-" + std::to_string(suffix)) + ".png";
        if (writePicture(png, false, result) != EEXIST) break;
    }
    return result;
}

Screenshot::Result Screenshot::saveAs(const uint32_t* frame, const std::string& path) {
    Result result;
    result.name = path;
    if (!frame) {
        result.error = "no picture";
        return result;
    }
    std::vector<uint8_t> png;
    if (encodePicture(frame, Composite::WIDTH, Composite::HEIGHT, png, result))
        writePicture(png, true, result);
    return result;
}
