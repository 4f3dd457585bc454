// Test helpers of the 2D effects: a 320 × 240 picture of 4-byte pixels, the
// product table, and a PNG of a picture for looking at.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/present.h"
#include "intro/product_table.h"
#include "platform/host/capture.h"

namespace effects_test {

struct Picture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(display::FRAME_BYTES);

    uint8_t* data() { return bytes.data(); }
    uint8_t* at(int x, int y) { return &bytes[size_t(y) * display::FRAME_PITCH + 4 * size_t(x)]; }
    const uint8_t* at(int x, int y) const { return &bytes[size_t(y) * display::FRAME_PITCH + 4 * size_t(x)]; }
    // blue, green, red as stored (bytes 0, 1, 2).
    void set(int x, int y, uint8_t blue, uint8_t green, uint8_t red, uint8_t byte3 = 0) {
        uint8_t* p = at(x, y);
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        p[3] = byte3;
    }
    uint32_t word(int x, int y) const {
        uint32_t w;
        std::memcpy(&w, at(x, y), 4);
        return w;
    }
    // Every byte from a fixed pseudo-random sequence.
    void scramble(uint32_t seed) {
        for (auto& b : bytes) {
            seed = seed * 1664525u + 1013904223u;
            b = uint8_t(seed >> 24);
        }
    }
};

inline const intro::ProductTable& products() {
    static std::unique_ptr<intro::ProductTable> table = [] {
        auto t = std::make_unique<intro::ProductTable>();
        intro::build_product_table(*t);
        return t;
    }();
    return *table;
}

// Where the tests leave pictures to look at: build/look/.
inline std::filesystem::path look_dir() {
    std::filesystem::path d = std::filesystem::path(INTRO_BINARY_DIR) / "look";
    std::error_code ignored;  // several test processes may create it at once
    std::filesystem::create_directories(d, ignored);
    return d;
}

inline bool write_picture_png(const std::string& name, const uint8_t* picture, int width = 320,
                              int height = 240) {
    platform::DisplayFrame f;
    f.width = width;
    f.height = height;
    f.pixels.resize(size_t(width) * height);
    std::memcpy(f.pixels.data(), picture, f.pixels.size() * 4);
    for (auto& p : f.pixels) p &= 0x00FFFFFFu;
    return platform::host::write_png((look_dir() / name).string(), f);
}

}  // namespace effects_test
