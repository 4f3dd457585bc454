// Test helpers of the rasterizer: a frame with guard zones around it, the
// intro's view, vertices made from screen positions.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine_state.h"
#include "raster/fillers.h"
#include "raster/flares.h"

namespace raster_test {

constexpr uint32_t SENTINEL = 0xA5A5A5A5u;
constexpr std::array<float, 4> INTRO_VIEW = {0.0f, 320.0f, 20.0f, 220.0f};
constexpr std::array<float, 4> FULL_VIEW = {0.0f, 320.0f, 0.0f, 240.0f};

// 320 × 240 pixels with a guard zone of sentinel words before and after.
struct GuardedFrame {
    static constexpr size_t GUARD = 4096;
    std::vector<uint32_t> storage;

    explicit GuardedFrame(uint32_t fill = 0) : storage(GUARD + raster::FRAME_PIXELS + GUARD, SENTINEL) {
        std::fill(frame(), frame() + raster::FRAME_PIXELS, fill);
    }
    uint32_t* frame() { return storage.data() + GUARD; }
    uint32_t& at(int x, int y) { return frame()[y * raster::FRAME_WIDTH + x]; }

    bool guards_intact() const {
        for (size_t i = 0; i < GUARD; ++i) {
            if (storage[i] != SENTINEL || storage[GUARD + raster::FRAME_PIXELS + i] != SENTINEL) return false;
        }
        return true;
    }
    // Pixels that differ from `fill` outside columns [x0, x1) × rows [y0, y1).
    int changed_outside(uint32_t fill, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = 0; y < raster::FRAME_HEIGHT; ++y) {
            for (int x = 0; x < raster::FRAME_WIDTH; ++x) {
                bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                if (!inside && at(x, y) != fill) ++n;
            }
        }
        return n;
    }
    int changed(uint32_t fill) { return changed_outside(fill, 0, 0, 0, 0); }
};

// The flare maps of one test, 64 KiB aligned, the bytes around the maps set
// to `fill`. raster::flare_maps points into the block while it lives and is
// cleared when it goes, so no later test reads a block given back.
class FlareMapsBlock {
public:
    explicit FlareMapsBlock(uint8_t fill = 0)
        : bytes_(static_cast<uint8_t*>(std::aligned_alloc(65536, raster::FLARE_MAPS_RESERVE_BYTES))) {
        std::memset(bytes_, fill, raster::FLARE_MAPS_RESERVE_BYTES);
        raster::build_flare_maps(bytes_);
    }
    ~FlareMapsBlock() {
        if (raster::flare_maps == bytes_) raster::flare_maps = nullptr;
        std::free(bytes_);
    }
    FlareMapsBlock(const FlareMapsBlock&) = delete;
    FlareMapsBlock& operator=(const FlareMapsBlock&) = delete;
    const uint8_t* bytes() const { return bytes_; }

private:
    uint8_t* bytes_;
};

// A vertex at screen (x, y), camera z, with texture coordinates and light;
// its outcode against `view` as the projection sets it.
inline engine::Vertex screen_vertex(float x, float y, float z = -100.0f, float u = 0.0f, float v = 0.0f,
                                    float light = 128.0f, const std::array<float, 4>& view = INTRO_VIEW) {
    engine::Vertex r{};
    r.view_x = x;
    r.view_y = y;
    r.view_z = z;
    r.inverse_z = 1.0f / z;
    r.u = u;
    r.v = v;
    r.light = light;
    if (std::signbit(y - view[2])) r.flags |= engine::VTX_OUT_ABOVE;
    if (std::signbit(view[3] - y)) r.flags |= engine::VTX_OUT_BELOW;
    if (std::signbit(x - view[0])) r.flags |= engine::VTX_OUT_LEFT;
    if (std::signbit(view[1] - x)) r.flags |= engine::VTX_OUT_RIGHT;
    return r;
}

}  // namespace raster_test

#include <limits>
#include <random>

namespace raster_test {

// Floats that degenerate geometry produces, mixed with ordinary ones.
class WildFloats {
public:
    explicit WildFloats(uint32_t seed) : rng_(seed) {}

    float next(float lo, float hi) {
        static const float SPECIAL[] = {
            std::numeric_limits<float>::quiet_NaN(),
            -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            1e30f,
            -1e30f,
            3e9f,
            -3e9f,
            2147483648.0f,
            -2147483648.0f,
            65536.0f * 32768.0f,
            0.0f,
            -0.0f,
            1e-30f,
            -1e-30f,
            319.99998f,
            320.0f,
            220.0f,
            19.99999f,
            -0.00001f,
        };
        std::uniform_int_distribution<int> pick(0, 2);
        if (pick(rng_) == 0) {
            std::uniform_int_distribution<size_t> i(0, std::size(SPECIAL) - 1);
            return SPECIAL[i(rng_)];
        }
        std::uniform_real_distribution<float> r(lo, hi);
        return r(rng_);
    }
    uint32_t bits(uint32_t n) {
        std::uniform_int_distribution<uint32_t> d(0, n - 1);
        return d(rng_);
    }

private:
    std::mt19937 rng_;
};

}  // namespace raster_test
