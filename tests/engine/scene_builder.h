// Test fixtures: scene blocks and ColoRIX images built field by field, a
// memory read hook, and a temporary data folder.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_state.h"

namespace fixture {

struct Run {
    uint16_t texture = 0;
    uint16_t count = 0;             // faces of a plain run
    std::vector<uint16_t> faces{};  // listed faces ("FUCK"); used when `listed`
    bool listed = false;
};

// A run over the next `count` faces, and one over the faces it lists.
inline Run plain(uint16_t texture, uint16_t count) { return Run{texture, count, {}, false}; }
inline Run listed(uint16_t texture, std::vector<uint16_t> faces) {
    return Run{texture, 0, std::move(faces), true};
}

struct Mesh {
    std::vector<std::string> textures;   // a "Txtr" section when not empty
    bool texture_section = false;        // a "Txtr" section even when empty
    std::vector<engine::Vec3> vertices;
    std::vector<std::array<float, 2>> mapping;  // a "Uuve" section when not empty
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<Run> runs;
};

struct Lines {
    std::vector<engine::Vec3> vertices;
    std::vector<std::array<uint16_t, 2>> segments;
};

// Little-endian fields appended to a byte vector.
struct Writer {
    std::vector<uint8_t> bytes;

    void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
    void u16(uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void f32(float v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void name(const std::string& n) {
        uint8_t field[13] = {};
        std::memcpy(field, n.data(), std::min<size_t>(n.size(), 13));
        bytes.insert(bytes.end(), field, field + 13);
    }
    void vec(const engine::Vec3& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
};

inline void write_mesh(Writer& w, const Mesh& m) {
    w.tag("Obu!");
    if (!m.textures.empty() || m.texture_section) {
        w.tag("Txtr");
        w.u16(uint32_t(m.textures.size()));
        for (const auto& n : m.textures) w.name(n);
    }
    w.u16(uint32_t(m.vertices.size()));
    for (const auto& v : m.vertices) w.vec(v);
    if (!m.mapping.empty()) {
        w.tag("Uuve");
        for (const auto& uv : m.mapping) {
            w.f32(uv[0]);
            w.f32(uv[1]);
        }
    }
    w.u16(uint32_t(m.faces.size()));
    for (const auto& f : m.faces) {
        for (uint16_t i : f) w.u16(i);
    }
    for (const Run& r : m.runs) {
        w.tag("Mate");
        w.u16(r.texture);
        w.u16(r.listed ? uint32_t(r.faces.size()) : r.count);
        if (r.listed) {
            w.tag("FUCK");
            for (uint16_t f : r.faces) w.u16(f);
        }
    }
}

inline void write_lines(Writer& w, const Lines& l) {
    w.tag("Line");
    w.u16(uint32_t(l.vertices.size()));
    for (const auto& v : l.vertices) w.vec(v);
    w.u16(uint32_t(l.segments.size()));
    for (const auto& s : l.segments) {
        w.u16(s[0]);
        w.u16(s[1]);
    }
}

// A scene block: objects in order; `block()` adds the four zero bytes.
struct Scene {
    Writer w;

    Scene& mesh(const Mesh& m) {
        write_mesh(w, m);
        return *this;
    }
    Scene& lines(const Lines& l) {
        write_lines(w, l);
        return *this;
    }
    std::vector<uint8_t> data() const { return w.bytes; }
    std::vector<uint8_t> block() const {
        std::vector<uint8_t> b = w.bytes;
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
        m.vertices.push_back({cx + (i & 1 ? half : -half), cy + (i & 2 ? half : -half), cz + (i & 4 ? half : -half)});
    }
    m.faces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
               {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return m;
}

// A ColoRIX image: palette entry i is (i, i / 2, 63 − i) mod 64, pixel
// (x, y) is `pixel(x, y)`.
template <typename Pixel>
std::vector<uint8_t> image(uint32_t width, uint32_t height, Pixel pixel, uint8_t storage = 0) {
    Writer w;
    w.tag("RIX3");
    w.u16(width);
    w.u16(height);
    w.bytes.push_back(0xAF);
    w.bytes.push_back(storage);
    for (int i = 0; i < 256; ++i) {
        w.bytes.push_back(uint8_t(i & 63));
        w.bytes.push_back(uint8_t((i / 2) & 63));
        w.bytes.push_back(uint8_t((63 - i) & 63));
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) w.bytes.push_back(pixel(x, y));
    }
    return w.bytes;
}

inline std::vector<uint8_t> plain_image(uint32_t width, uint32_t height, uint8_t storage = 0) {
    return image(width, height, [](uint32_t x, uint32_t y) { return uint8_t(x + 16 * y); }, storage);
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
