// The ColoRIX reader: the texture loader reading images through the read
// hook, or from files through DOS. The input's first byte picks how many
// images a fixed block names (1 to 3, from its low four bits), files instead
// of the hook (bit 6) and the shading mode (bit 7); the rest is the image
// stream, which with files is each named file's content. An accepted image
// must be tiled to 256 x 256 exactly from the pixels and palette read, and
// the shading tables are built from what was read.
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_init.h"
#include "engine/engine_state.h"
#include "engine/scene_loader.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t HEADER_BYTES = 10;

void put_u16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put_f32(std::vector<uint8_t>& b, float v) {
    uint8_t bytes[4];
    std::memcpy(bytes, &v, 4);
    b.insert(b.end(), bytes, bytes + 4);
}
void put_tag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// A cube naming `textures` images, a run of four faces on each, mapped,
// with its terminator.
std::vector<uint8_t> cube_block(uint32_t textures) {
    std::vector<uint8_t> b;
    put_tag(b, "Obu!");
    put_tag(b, "Txtr");
    put_u16(b, textures);
    for (uint32_t t = 0; t < textures; ++t) {
        uint8_t name[13] = {'T', uint8_t('0' + t), '.', 'S', 'C', 'X'};
        b.insert(b.end(), name, name + 13);
    }
    put_u16(b, 8);
    for (int i = 0; i < 8; ++i) {
        put_f32(b, i & 1 ? 1.0f : -1.0f);
        put_f32(b, i & 2 ? 1.0f : -1.0f);
        put_f32(b, i & 4 ? 1.0f : -1.0f);
    }
    put_tag(b, "Uuve");
    for (int i = 0; i < 8; ++i) {
        put_f32(b, float(i & 1));
        put_f32(b, float((i >> 1) & 1));
    }
    constexpr uint16_t FACES[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                       {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    put_u16(b, 12);
    for (const auto& f : FACES) {
        for (uint16_t i : f) put_u16(b, i);
    }
    for (uint32_t t = 0; t < textures; ++t) {
        put_tag(b, "Mate");
        put_u16(b, t);
        put_u16(b, 4);
    }
    b.insert(b.end(), engine::BLOCK_TERMINATOR_BYTES, 0);
    return b;
}

// Bytes of the ColoRIX image at `image`.
size_t image_bytes(const uint8_t* image) {
    return HEADER_BYTES + engine::PALETTE_BYTES +
           size_t(image[4] | image[5] << 8) * (image[6] | image[7] << 8);
}

// The texture holds the ColoRIX image at `image`, tiled.
void expect_image(const engine::Texture& t, const uint8_t* image) {
    uint32_t width = uint32_t(image[4] | image[5] << 8), height = uint32_t(image[6] | image[7] << 8);
    fuzz::expect(t.u_scale == float(width - 1) && t.v_scale == float(height - 1), "texture scales");
    fuzz::expect(std::memcmp(t.palette, image + HEADER_BYTES, engine::PALETTE_BYTES) == 0,
                 "the palette read");
    const uint8_t* pixels = image + HEADER_BYTES + engine::PALETTE_BYTES;
    for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t x = 0; x < 256; ++x) {
            if (t.image[256 * y + x] != pixels[(y % height) * width + x % width]) {
                fuzz::broken("a texel that is not the image's pixel tiled");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint32_t textures = 1 + (data[0] & 15) % 3;
    const bool from_files = data[0] & 0x40;
    std::vector<uint8_t> images(data + 1, data + size);
    engine::EngineState& state = fuzz::fresh_engine(fuzz::quiet_settings(4096, fuzz::scratch_folder()));
    fuzz::HookStream stream{images, 0};
    if (from_files) {
        // Each name's file holds the stream from its start.
        for (uint32_t t = 0; t < textures; ++t) fuzz::write_scratch("T" + std::to_string(t) + ".SCX", images);
        fuzz::remove_hooks();
    } else {
        fuzz::install_hooks(stream);
    }
    std::vector<uint8_t> block = cube_block(textures);
    fuzz::EngineSnapshot before(state);
    if (!engine::scene_load(state, block, 0, engine::OBJ_ACTIVE, 1.0f)) {
        fuzz::expect(fuzz::EngineSnapshot(state) == before, "a refused load changed the engine");
        fuzz::expect(stream.cursor == 0, "a refused load left the image stream moved");
    } else {
        fuzz::expect_loaded_state(state);
        fuzz::expect(state.texture_count == textures, "the textures the block names");
        size_t at = 0;
        for (uint32_t t = 0; t < textures; ++t) {
            const uint8_t* image = images.data() + at;
            expect_image(state.textures[t], image);
            if (!from_files) at += image_bytes(image);
        }
        fuzz::expect(at == stream.cursor, "the stream moved by other than the images' sizes");
        state.shade_mode = data[0] >> 7;
        state.fog_colour = {uint8_t(data[0] * 7), uint8_t(data[0] * 13), uint8_t(data[0] * 29), 0};
        engine::engine_prepare(state, 0);
    }
    fuzz::remove_hooks();
    return 0;
}
