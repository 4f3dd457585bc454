// Every conversion's whole output on two fixed pictures, pinned by a hash:
// a faster conversion must write exactly the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "authoring/frame_hash.h"
#include "display/convert.h"
#include "display/present.h"
#include "display/video_modes.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "platform/memory.h"

namespace {

using namespace display;

// Noise in all four bytes of every pixel (byte 3 too, which only the 32-bit
// modes carry), and a picture whose channels run through every value.
std::vector<uint8_t> noise_picture() {
    std::vector<uint8_t> bytes(FRAME_BYTES);
    uint32_t r = 0x12345678u;
    for (auto& b : bytes) {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        b = uint8_t(r >> 24);
    }
    return bytes;
}

std::vector<uint8_t> ramp_picture() {
    std::vector<uint8_t> bytes(FRAME_BYTES);
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            uint8_t* p = &bytes[y * FRAME_PITCH + 4 * x];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y + x / 256 * 240);
            p[2] = uint8_t(x ^ y);
            p[3] = uint8_t(0xA5 ^ x);
        }
    }
    return bytes;
}

struct Case {
    const char* modes;      // the adapter's mode list
    uint32_t output_bytes;  // what the mode's conversion writes
    uint64_t noise_hash, ramp_hash;
};

// 64,000 bytes at A0000h for mode 13h; the adapter's memory otherwise.
const uint8_t* output_of(const Case& c) {
    if (video_mode_state.mode_index == MODE13_INDEX) return platform::conventional(0xA0000, c.output_bytes);
    platform::machine().vbe.flush_window();
    return platform::machine().vbe.memory();
}

TEST(ConversionHash, EveryModeWritesTheBytesItAlwaysHas) {
    const Case cases[] = {
        {"320x240x32", 320 * 240 * 4, 0x905aaa8d699a0dc0u, 0xf6335a378578632bu},
        {"320x240x24", 320 * 240 * 3, 0x8db36734e1ba6663u, 0x46dce8bffc2a9c99u},
        {"640x480x32", 640 * 480 * 4, 0xd70ae35f5a909adcu, 0x46176843a86be072u},
        {"640x480x24", 640 * 480 * 3, 0x68abf86eb863d12du, 0x5ed6689092a2780bu},
        {"320x240x16", 320 * 240 * 2, 0x1c9f1bcdb4543746u, 0x6ed3b9171d21d3c4u},
        {"640x480x16", 640 * 480 * 2, 0xdf204245f606b324u, 0xa1d75bb863bbe519u},
        {"640x480x16:banked:gran=64", 640 * 480 * 2, 0xdf204245f606b324u, 0xa1d75bb863bbe519u},
        {"640x480x16:banked:gran=4", 640 * 480 * 2, 0xdf204245f606b324u, 0xa1d75bb863bbe519u},
        {"none", 320 * 200, 0x9bb40ca8b0613125u, 0x081c6711f509726au},
    };
    const std::vector<uint8_t> pictures[2] = {noise_picture(), ramp_picture()};
    // Every instruction set the processor has, down to plain C++.
    const ConversionIsa best = best_conversion_isa();
    for (uint8_t level = 0; level <= uint8_t(best); ++level) {
        set_conversion_isa(ConversionIsa(level));
        for (const Case& c : cases) {
            platform::Settings s;
            std::string error;
            ASSERT_TRUE(platform::host::parse_vbe_modes(c.modes, s.vbe_modes, s.vbe_present, error)) << error;
            s.key_script = {{0, 0x39, true, true}};  // Space: no pause
            s.echo_console = false;
            platform::boot(s);
            video_mode_state = {};
            query_vesa_info();
            select_video_mode();
            uint64_t hashes[2];
            for (int p = 0; p < 2; ++p) {
                convert_frame_to_display(pictures[p].data());
                hashes[p] = authoring::hash_bytes({output_of(c), c.output_bytes});
            }
            EXPECT_EQ(hashes[0], c.noise_hash)
                << c.modes << " level " << int(level) << " noise: " << std::hex << hashes[0];
            EXPECT_EQ(hashes[1], c.ramp_hash)
                << c.modes << " level " << int(level) << " ramp: " << std::hex << hashes[1];
        }
    }
    set_conversion_isa(best);
}

}  // namespace
