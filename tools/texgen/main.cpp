// texgen: writes the world's nine texture images as ColoRIX files, one
// after another into one stream as well, and optionally PNG previews.
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/scene_writer.h"
#include "cli/command_line.h"
#include "cli/files.h"
#include "image.h"
#include "platform/host/capture.h"
#include "raster/shade_table.h"

namespace {

struct Named {
    const char* name;
    texgen::Image (*make)();
};

// The order and names of the first scene's texture list.
const Named TEXTURES[9] = {
    {"anim.scx", texgen::make_screen_placeholder},
    {"blocks.scx", texgen::make_blocks},
    {"flags.scx", texgen::make_flags},
    {"ribs.scx", texgen::make_ribs},
    {"grate.scx", texgen::make_grate},
    {"drum.scx", texgen::make_drum},
    {"panels.scx", texgen::make_panels},
    {"mural.scx", texgen::make_mural},
    {"core.scx", texgen::make_core},
};

// The image as a ColoRIX file: uncompressed, its 6-bit palette as it is.
std::vector<uint8_t> colorix(const texgen::Image& img) {
    std::vector<uint8_t> palette;
    for (const texgen::Rgb6& c : img.palette) palette.insert(palette.end(), {c.r, c.g, c.b});
    return authoring::colorix_image(uint16_t(img.size), uint16_t(img.size), palette, img.pixels);
}

// A preview: the image tiled 2 × 2 and magnified, in the two rows the fog
// tables give at light levels 255 and 128 (fog colour 22, 18, 30).
bool write_preview(const std::string& path, const texgen::Image& img, std::string& error) {
    std::vector<uint8_t> palette;
    for (const texgen::Rgb6& c : img.palette) palette.insert(palette.end(), {c.r, c.g, c.b});
    std::vector<uint32_t> shades(raster::SHADE_TABLE_ENTRIES);
    raster::build_shade_table(palette.data(), shades.data(), raster::SHADE_MODE_FOG, {22, 18, 30, 0});
    int tile = img.size, scale = img.size == 2 ? 32 : 512 / (2 * tile);
    platform::DisplayFrame picture;
    picture.width = 2 * tile * scale;
    picture.height = 4 * tile * scale;
    picture.pixels.resize(size_t(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        uint32_t level = y < picture.height / 2 ? 255 : 128;
        for (int x = 0; x < picture.width; ++x) {
            int tx = (x / scale) % tile, ty = (y / scale) % tile;
            uint8_t index = img.pixels[size_t(ty) * tile + tx];
            picture.pixels[size_t(y) * picture.width + x] = shades[level * raster::SHADE_LEVELS + index];
        }
    }
    return platform::host::write_png(path, picture, error);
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
    std::vector<std::vector<uint8_t>> images;
    std::string error;
    for (const Named& t : TEXTURES) {
        texgen::Image img = t.make();
        images.push_back(colorix(img));
        all.insert(all.end(), images.back().begin(), images.back().end());
        if (!preview.empty()) {
            std::string base = t.name;
            base = base.substr(0, base.find('.'));
            if (!write_preview(preview + "/" + base + ".png", img, error))
                return cli::fail(cl.program(), error);
        }
    }
    // The images and their stream are one set: all of them or none.
    std::vector<cli::FileBytes> files;
    for (size_t i = 0; i < images.size(); ++i) files.push_back({dir + "/" + TEXTURES[i].name, images[i]});
    files.push_back({stream, all});
    if (!cli::write_files(files, error)) return cli::fail(cl.program(), error);
    return cli::EXIT_OK;
}
