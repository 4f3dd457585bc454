// texgen: writes the world's nine texture images as ColoRIX files, one
// after another into one stream as well, and optionally PNG previews.
#include <CLI/CLI.hpp>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) std::fprintf(stderr, "texgen: cannot write %s\n", path.c_str());
    return bool(out);
}

bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h);

// A preview: the image tiled 2 × 2 and magnified, in the two rows the fog
// tables give at light levels 255 and 128 (fog colour 22, 18, 30).
bool write_preview(const std::string& path, const texgen::Image& img) {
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
    return write_png(path, rgb, w, h);
}

bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<uint8_t*>(&rgb[size_t(y) * w * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Generates the world's nine texture images (ColoRIX, 6-bit palettes)."};
    std::string dir, stream, preview;
    app.add_option("dir", dir, "folder for the nine images, under the names the scene gives them")
        ->required()->check(CLI::ExistingDirectory);
    app.add_option("stream", stream, "file for all nine images back to back")->required();
    app.add_option("--preview", preview, "folder for PNG previews (fog-table levels 255 and 128)")
        ->check(CLI::ExistingDirectory);
    CLI11_PARSE(app, argc, argv);

    std::vector<uint8_t> all;
    for (const Named& t : TEXTURES) {
        texgen::Image img = t.make();
        std::vector<uint8_t> bytes = colorix(img);
        if (!write_bytes(dir + "/" + t.name, bytes)) return 1;
        all.insert(all.end(), bytes.begin(), bytes.end());
        if (!preview.empty()) {
            std::string base = t.name;
            base = base.substr(0, base.find('.'));
            if (!write_preview(preview + "/" + base + ".png", img)) {
                std::fprintf(stderr, "texgen: cannot write a preview into %s\n", preview.c_str());
                return 1;
            }
        }
    }
    return write_bytes(stream, all) ? 0 : 1;
}
