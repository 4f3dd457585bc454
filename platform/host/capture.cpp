// Capture of presented frames to PNG files (libpng).
#include "platform/host/capture.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "cli/files.h"

namespace platform::host {

namespace {

// libpng would print its own line for a failed write; the caller reports it.
void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

bool write_png_stream(std::FILE* f, const DisplayFrame& frame) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<uint8_t> row(size_t(frame.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(frame.width), uint32_t(frame.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y) {
        const uint32_t* src = &frame.pixels[size_t(y) * frame.width];
        for (int x = 0; x < frame.width; ++x) {
            row[3 * x] = uint8_t(src[x] >> 16);
            row[3 * x + 1] = uint8_t(src[x] >> 8);
            row[3 * x + 2] = uint8_t(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const DisplayFrame& frame, std::string& error) {
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() < size_t(frame.width) * size_t(frame.height)) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    return cli::write_file_with(path, [&](std::FILE* f) { return write_png_stream(f, frame); }, error);
}

bool write_png(const std::string& path, const DisplayFrame& frame) {
    std::string error;
    return write_png(path, frame, error);
}

}  // namespace platform::host
