// Capture of presented frames to PNG files, and PNG pictures read back (libpng).
#include "platform/host/capture.h"

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/files.h"

namespace platform::host {

namespace {

// Pictures read back are the program's own sizes; a file that claims more
// pixels than this is refused before anything is allocated.
constexpr uint64_t MAX_READ_PIXELS = uint64_t(1) << 24;

// libpng would print its own line for a failed write; the caller reports it.
void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

bool write_png_stream(std::FILE* f, const DisplayFrame& frame) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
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
    return cli::write_file_with(
        path, [&](std::FILE* f) { return write_png_stream(f, frame); }, error);
}

bool write_png(const std::string& path, const DisplayFrame& frame) {
    std::string error;
    return write_png(path, frame, error);
}

bool read_png(const std::string& path, DisplayFrame& frame, std::string& error) {
    // The file is read whole first, so that a folder, a missing file or an
    // empty one is named as every tool names it rather than by libpng.
    std::vector<uint8_t> bytes;
    if (!cli::read_file(path, bytes, error)) return false;
    if (bytes.empty()) {
        error = "cannot read " + path + ": the file is empty";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = "cannot read " + path + ": " + image.message;
        return false;
    }
    if (uint64_t(image.width) * image.height > MAX_READ_PIXELS) {
        error = "cannot read " + path + ": " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " pixels, more than the 16,777,216 read at most";
        png_image_free(&image);
        return false;
    }
    // BGRA bytes are the little-endian word 0xAARRGGBB; the alpha is dropped.
    image.format = PNG_FORMAT_BGRA;
    frame.width = int(image.width);
    frame.height = int(image.height);
    frame.pixels.assign(size_t(image.width) * image.height, 0);
    if (!png_image_finish_read(&image, nullptr, frame.pixels.data(), 0, nullptr)) {
        error = "cannot read " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    for (uint32_t& p : frame.pixels) p &= 0x00FFFFFFu;
    return true;
}

}  // namespace platform::host
