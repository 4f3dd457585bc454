// A small reader of scene blocks for the tests: objects with their counts,
// texture names, positions and material runs, straight from the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace world_test {

// One material section. Without a list only the count is known and faces stays empty; a listed run
// holds count face indices.
struct Run {
    uint16_t texture = 0, count = 0;
    bool listed = false;
    std::vector<uint16_t> faces;
};

// When mapped is set, uv has one pair for each point, at the same index; otherwise it is empty.
struct Object {
    std::vector<std::string> names;  // of a "Txtr" section
    std::vector<std::array<float, 3>> points;
    bool mapped = false;
    std::vector<std::array<float, 2>> uv;
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<Run> runs;
};

// Reads the meshes of a block; `end` is where parsing stopped.
inline std::vector<Object> read_block(std::span<const uint8_t> b, size_t& end) {
    size_t p = 0;
    // Looks without moving p, so optional sections can be tried in turn. Near the end of the span
    // it answers false, which ends the loops.
    auto tag = [&](const char* t) { return p + 4 <= b.size() && std::memcmp(&b[p], t, 4) == 0; };
    auto u16 = [&] {
        // Low byte first: 0x34 0x12 reads as 0x1234.
        uint16_t v = uint16_t(b[p] | b[p + 1] << 8);
        p += 2;
        return v;
    };
    auto f32 = [&] {
        float v;
        std::memcpy(&v, &b[p], 4);
        p += 4;
        return v;
    };
    std::vector<Object> out;
    while (tag("Obu!")) {
        p += 4;
        Object o;
        if (tag("Txtr")) {
            p += 4;
            uint16_t n = u16();
            for (int i = 0; i < n; ++i) {
                // Keeps all 13 bytes with their zeros, so that a test can check the padding.
                o.names.emplace_back(reinterpret_cast<const char*>(&b[p]), 13);
                p += 13;
            }
        }
        uint16_t v = u16();
        // The calls in a braced list run from left to right, which makes them x, y and z in file
        // order.
        for (int i = 0; i < v; ++i) o.points.push_back({f32(), f32(), f32()});
        if (tag("Uuve")) {
            p += 4;
            o.mapped = true;
            for (int i = 0; i < v; ++i) o.uv.push_back({f32(), f32()});
        }
        uint16_t f = u16();
        for (int i = 0; i < f; ++i) o.faces.push_back({u16(), u16(), u16()});
        // An object may have no such section at all, which leaves runs empty.
        while (tag("Mate")) {
            p += 4;
            Run r;
            r.texture = u16();
            r.count = u16();
            if (tag("FUCK")) {
                p += 4;
                r.listed = true;
                for (int i = 0; i < r.count; ++i) r.faces.push_back(u16());
            }
            o.runs.push_back(r);
        }
        out.push_back(o);
    }
    end = p;
    return out;
}

}  // namespace world_test
