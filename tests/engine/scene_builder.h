// Test fixtures: scene blocks and ColoRIX images built field by field, a
// memory read hook, and a temporary data folder.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/scene_writer.h"
#include "engine/engine_state.h"

namespace fixture {

using Run = authoring::SceneRun;
using Mesh = authoring::SceneMesh;
using Lines = authoring::SceneLines;

// A run over the next `count` faces, and one over the faces it lists.
inline Run plain(uint16_t texture, uint16_t count) { return Run{texture, count, {}, false}; }
inline Run listed(uint16_t texture, std::vector<uint16_t> faces) {
    return Run{texture, 0, std::move(faces), true};
}

// A scene block: objects in order; `block()` adds the four zero bytes.
struct Scene {
    std::vector<uint8_t> bytes;

    Scene& mesh(const Mesh& m) {
        if (std::string error; !authoring::append_mesh(bytes, m, error)) ADD_FAILURE() << error;
        return *this;
    }
    Scene& lines(const Lines& l) {
        if (std::string error; !authoring::append_lines(bytes, l, error)) ADD_FAILURE() << error;
        return *this;
    }
    std::vector<uint8_t> data() const { return bytes; }
    std::vector<uint8_t> block() const {
        std::vector<uint8_t> b = bytes;
        b.insert(b.end(), 4, 0);
        return b;
    }
};

// Data followed by the four zero bytes of a block in memory.
inline std::vector<uint8_t> with_terminator(std::vector<uint8_t> data) {
    data.insert(data.end(), 4, 0);
    return data;
}

// A unit cube's 8 corners around (cx, cy, cz) with its 12 faces facing out.
inline Mesh cube(float cx = 0, float cy = 0, float cz = 0, float half = 1) {
    Mesh m;
    for (int i = 0; i < 8; ++i) {
        m.vertices.push_back(
            {cx + (i & 1 ? half : -half), cy + (i & 2 ? half : -half), cz + (i & 4 ? half : -half)});
    }
    m.faces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
               {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return m;
}

// A ColoRIX image: palette entry i is (i, i / 2, 63 − i) mod 64, pixel
// (x, y) is `pixel(x, y)`.
template <typename Pixel>
std::vector<uint8_t> image(uint16_t width, uint16_t height, Pixel pixel, uint8_t storage = 0) {
    std::vector<uint8_t> palette, pixels;
    for (int i = 0; i < 256; ++i) {
        palette.push_back(uint8_t(i & 63));
        palette.push_back(uint8_t((i / 2) & 63));
        palette.push_back(uint8_t((63 - i) & 63));
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) pixels.push_back(pixel(x, y));
    }
    return authoring::colorix_image(width, height, palette, pixels, storage);
}

inline std::vector<uint8_t> plain_image(uint16_t width, uint16_t height, uint8_t storage = 0) {
    return image(
        width, height, [](uint32_t x, uint32_t y) { return uint8_t(x + 16 * y); }, storage);
}

// The texture stream of a memory read hook.
inline std::vector<uint8_t> hook_stream;
inline size_t hook_cursor = 0;

inline bool memory_hook(uint8_t* destination, uint32_t count) {
    if (count > hook_stream.size() - hook_cursor) return false;
    std::memcpy(destination, hook_stream.data() + hook_cursor, count);
    hook_cursor += count;
    return true;
}

// Steps the stream back, as a refused load asks.
inline void memory_rewind(uint32_t count) { hook_cursor -= std::min<size_t>(count, hook_cursor); }

inline void set_hook_stream(std::vector<uint8_t> stream) {
    hook_stream = std::move(stream);
    hook_cursor = 0;
}

// A fresh folder under the system's temporary folder, removed on destruction.
struct TempFolder {
    std::filesystem::path path;

    TempFolder() {
        char pattern[] = "/tmp/engine_test_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::FILE* f = std::fopen((path / name).c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

}  // namespace fixture
