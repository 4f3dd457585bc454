// texgen: writes the world's nine texture images as ColoRIX files, one
// after another into one stream as well, and optionally PNG previews.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/files.h"
#include "image.h"

namespace {

struct Named {
    const char* name;
    texgen::Image (*make)();
};

// The order and names of the first scene's texture list.
const Named TEXTURES[9] = {
    {"anim.scx", texgen::make_screen_placeholder}, {"blocks.scx", texgen::make_blocks},
    {"flags.scx", texgen::make_flags},             {"ribs.scx", texgen::make_ribs},
    {"grate.scx", texgen::make_grate},             {"drum.scx", texgen::make_drum},
    {"panels.scx", texgen::make_panels},           {"mural.scx", texgen::make_mural},
    {"core.scx", texgen::make_core},
};

// "RIX3", width and height (16-bit little-endian), palette type 0xAF,
// storage type 0 (uncompressed), 768 palette bytes, the pixels.
std::vector<uint8_t> colorix(const texgen::Image& img) {
    std::vector<uint8_t> out = {'R', 'I', 'X', '3'};
    for (int k = 0; k < 2; ++k) {
        out.push_back(uint8_t(img.size));
        out.push_back(uint8_t(img.size >> 8));
    }
    out.push_back(0xAF);
    out.push_back(0x00);
    for (const texgen::Rgb6& c : img.palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    out.insert(out.end(), img.pixels.begin(), img.pixels.end());
    return out;
}

bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h, std::string& error);

// A preview: the image tiled 2 × 2 and magnified, in the two rows the fog
// tables give at light levels 255 and 128 (fog colour 22, 18, 30).
bool write_preview(const std::string& path, const texgen::Image& img, std::string& error) {
    int tile = img.size, scale = img.size == 2 ? 32 : 512 / (2 * tile);
    int w = 2 * tile * scale, h = 4 * tile * scale;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    const int fog[3] = {22, 18, 30};
    for (int y = 0; y < h; ++y) {
        int level = y < h / 2 ? 255 : 128;
        for (int x = 0; x < w; ++x) {
            int tx = (x / scale) % tile, ty = (y / scale) % tile;
            const texgen::Rgb6& c = img.palette[img.pixels[size_t(ty) * tile + tx]];
            int p[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) {
                int s = 3 * level + k, a = (6 * p[k]) >> 2;
                int v = (6 * ((a * s + fog[k] * (768 - s)) / 768)) >> 2;
                rgb[(size_t(y) * w + x) * 3 + k] = uint8_t(v > 255 ? 255 : v);
            }
        }
    }
    return write_png(path, rgb, w, h, error);
}

// libpng would print its own line for a failed write; the caller reports it.
void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

bool write_png_stream(FILE* fp, const std::vector<uint8_t>& rgb, int w, int h) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<uint8_t*>(&rgb[size_t(y) * w * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h, std::string& error) {
    return cli::write_file_with(path, [&](FILE* fp) { return write_png_stream(fp, rgb, w, h); }, error);
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl("texgen", "Generates the world's nine texture images (ColoRIX, 6-bit palettes).");
    std::string dir, stream, preview;
    cl.argument("dir", dir, "folder for the nine images, under the names the scene gives them");
    cl.argument("stream", stream, "file for all nine images back to back");
    cl.text("--preview", preview, "folder for PNG previews (fog-table levels 255 and 128)", "DIR");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    std::vector<uint8_t> all;
    std::string error;
    for (const Named& t : TEXTURES) {
        texgen::Image img = t.make();
        std::vector<uint8_t> bytes = colorix(img);
        if (!cli::write_file(dir + "/" + t.name, bytes, error)) return cli::fail(cl.program(), error);
        all.insert(all.end(), bytes.begin(), bytes.end());
        if (!preview.empty()) {
            std::string base = t.name;
            base = base.substr(0, base.find('.'));
            if (!write_preview(preview + "/" + base + ".png", img, error)) return cli::fail(cl.program(), error);
        }
    }
    if (!cli::write_file(stream, all, error)) return cli::fail(cl.program(), error);
    return cli::EXIT_OK;
}
