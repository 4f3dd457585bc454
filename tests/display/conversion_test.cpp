// Pixel conversion into each display mode, on chosen pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/convert.h"
#include "display/present.h"
#include "display/video_modes.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "platform/memory.h"

namespace {

using namespace display;

struct Frame {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(FRAME_BYTES);
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &bytes[size_t(y) * FRAME_PITCH + 4 * x];
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 0x5A;  // byte 3 carries no colour; only the 32-bit modes copy it
    }
};

// Boots a PC with `modes`, picks the first mode (or the one "-vN" names) and
// returns the display's memory.
uint8_t* start(const std::string& modes, const std::string& tail = "") {
    platform::Settings s;
    std::string err;
    platform::host::parse_vbe_modes(modes, s.vbe_modes, s.vbe_present, err);
    s.command_tail = tail;
    s.key_script = {{0, 0x39, true, true}};  // Space: no pause
    s.echo_console = false;
    platform::boot(s);
    video_mode_state = {};
    query_vesa_info();
    select_video_mode();
    return platform::machine().vbe.memory();
}

TEST(Conversion, Mode0CopiesPixelsUnchanged) {
    uint8_t* vram = start("320x240x32");
    ASSERT_EQ(video_mode_state.mode_index, 0);
    Frame f;
    f.set(319, 239, 1, 2, 3);
    convert_frame_to_display(f.bytes.data());
    EXPECT_EQ(std::memcmp(vram, f.bytes.data(), FRAME_BYTES), 0);
}

TEST(Conversion, Mode1Packs24Bits) {
    uint8_t* vram = start("320x240x24");
    ASSERT_EQ(video_mode_state.mode_index, 1);
    Frame f;
    f.set(1, 0, 10, 20, 30);
    convert_frame_to_display(f.bytes.data());
    EXPECT_EQ(vram[3], 30);
    EXPECT_EQ(vram[4], 20);
    EXPECT_EQ(vram[5], 10);
}

TEST(Conversion, DoublingModesFillTwoByTwo) {
    for (auto [modes, bytes] : {std::pair{"640x480x32", 4}, {"640x480x24", 3}}) {
        uint8_t* vram = start(modes);
        Frame f;
        f.set(5, 7, 200, 100, 50);
        convert_frame_to_display(f.bytes.data());
        for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
                const uint8_t* p = vram + ((14 + dy) * 640 + 10 + dx) * bytes;
                EXPECT_EQ(p[0], 50) << modes;
                EXPECT_EQ(p[1], 100) << modes;
                EXPECT_EQ(p[2], 200) << modes;
            }
        }
        EXPECT_EQ(vram[(14 * 640 + 12) * bytes + 2], 0) << modes;  // the neighbour is black
    }
}

// Each channel value sits at the edge of the bits its mode keeps: one bit
// more or less of any channel, or one place of shift, changes the result.
struct BitCase {
    uint8_t r, g, b;
    uint16_t rgb565;
    uint8_t index332;
};
const BitCase BIT_CASES[] = {
    {255, 128, 7, 0xFC00, 0x17},      {0x08, 0, 0, 0x0800, 0x00},  // red: 5 bits kept (565), 3 bits (332)
    {0x07, 0, 0, 0x0000, 0x00},       {0x20, 0, 0, 0x2000, 0x01},
    {0x1F, 0, 0, 0x1800, 0x00},       {0x40, 0, 0, 0x4000, 0x02},
    {0x80, 0, 0, 0x8000, 0x04},       {0, 0x04, 0, 0x0020, 0x00},  // green: 6 bits kept, 2 bits
    {0, 0x03, 0, 0x0000, 0x00},       {0, 0x40, 0, 0x0200, 0x08},
    {0, 0x3F, 0, 0x01E0, 0x00},       {0, 0x80, 0, 0x0400, 0x10},
    {0, 0x20, 0, 0x0100, 0x00},       {0, 0, 0x08, 0x0001, 0x00},  // blue: 5 bits kept, 3 bits
    {0, 0, 0x07, 0x0000, 0x00},       {0, 0, 0x20, 0x0004, 0x20},
    {0, 0, 0x1F, 0x0003, 0x00},       {0, 0, 0x40, 0x0008, 0x40},
    {0, 0, 0x80, 0x0010, 0x80},       {0x9F, 0x7F, 0x5F, 0x9BEB, 0x4C},
    {0x6A, 0xC5, 0xB3, 0x6E36, 0xBB},
};

TEST(Conversion, Mode4Is565) {
    uint8_t* vram = start("320x240x16");
    ASSERT_EQ(video_mode_state.mode_index, 4);
    Frame f;
    for (size_t i = 0; i < std::size(BIT_CASES); ++i) {
        const BitCase& c = BIT_CASES[i];
        f.set(int(i), 3, c.r, c.g, c.b);
    }
    convert_frame_to_display(f.bytes.data());
    for (size_t i = 0; i < std::size(BIT_CASES); ++i) {
        const BitCase& c = BIT_CASES[i];
        const uint8_t* p = vram + (3 * 320 + i) * 2;
        EXPECT_EQ(p[0] | p[1] << 8, c.rgb565) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(Conversion, BankedModeWritesAcrossBankBoundaries) {
    for (uint16_t gran : {64, 4, 0}) {  // 0 must behave as 64 KiB
        uint8_t* vram = start("640x480x16:banked:gran=" + std::to_string(gran));
        ASSERT_EQ(video_mode_state.mode_index, 5);
        ASSERT_EQ(video_mode_state.linear_state, LinearState::NONE);
        Frame f;
        // Output byte 65,536 is row 51 (1,280 bytes a row), byte 256: source
        // pixel (64, 25) lands there; its left neighbour ends the first bank.
        f.set(63, 25, 255, 0, 0);
        f.set(64, 25, 0, 0, 255);
        f.set(319, 239, 255, 255, 255);
        convert_frame_to_display(f.bytes.data());
        platform::machine().vbe.flush_window();
        auto at = [&](int x, int y) { return vram[(y * 640 + x) * 2] | vram[(y * 640 + x) * 2 + 1] << 8; };
        EXPECT_EQ(at(126, 51), 0xF800) << gran;
        EXPECT_EQ(at(127, 51), 0xF800) << gran;
        EXPECT_EQ(at(128, 51), 0x001F) << gran;
        EXPECT_EQ(at(639, 479), 0xFFFF) << gran;
    }
}

TEST(Conversion, Mode13UsesThe332PaletteOnTheMiddleRows) {
    start("none");
    ASSERT_EQ(video_mode_state.mode_index, MODE13_INDEX);
    Frame f;
    f.set(0, 20, 255, 255, 255);
    f.set(1, 20, 0, 0, 0);
    for (size_t i = 0; i < std::size(BIT_CASES); ++i) {
        const BitCase& c = BIT_CASES[i];
        f.set(int(i), 219, c.r, c.g, c.b);
    }
    f.set(0, 0, 255, 255, 255);  // outside the 200 rows shown
    f.set(5, 239, 255, 255, 255);
    convert_frame_to_display(f.bytes.data());
    const uint8_t* vga = platform::conventional(0xA0000, 64000);
    EXPECT_EQ(vga[0], 255);
    EXPECT_EQ(vga[1], 0);
    for (size_t i = 0; i < std::size(BIT_CASES); ++i) {
        const BitCase& c = BIT_CASES[i];
        EXPECT_EQ(vga[199 * 320 + i], c.index332) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
    for (int i = 2; i < 320; ++i) EXPECT_EQ(vga[i], 0) << i;  // row 0 of the frame is not shown
    // The palette: entry b × 32 + g × 8 + r is DAC (8r, 16g, 8b).
    const auto& dac = platform::machine().vga.dac();
    for (int i = 0; i < 256; ++i) {
        int r = i & 7, g = (i >> 3) & 3, b = i >> 5;
        EXPECT_EQ(dac[i * 3 + 0], 8 * r) << i;
        EXPECT_EQ(dac[i * 3 + 1], 16 * g) << i;
        EXPECT_EQ(dac[i * 3 + 2], 8 * b) << i;
    }
    EXPECT_EQ(dac[255 * 3 + 0], 56);
    EXPECT_EQ(dac[255 * 3 + 1], 48);
    EXPECT_EQ(dac[255 * 3 + 2], 56);
}

// The vector levels start at the frame's first 64-byte boundary and do the
// pixels before it and after the last whole step one by one: wherever the
// frame lies, every level writes the bytes of plain C++, and none past the
// 64,000.
TEST(Conversion, Mode13WritesTheSameBytesWhereverTheFrameLies) {
    std::vector<uint8_t> storage(FRAME_BYTES + 128);
    uint32_t r = 0x2468ACE1u;
    for (auto& b : storage) {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        b = uint8_t(r);
    }
    const ConversionIsa best = best_conversion_isa();
    for (size_t offset = 0; offset < 64; ++offset) {
        const uint8_t* frame = storage.data() + offset;
        set_conversion_isa(ConversionIsa::SCALAR);
        std::vector<uint8_t> want(MODE13_BYTES);
        convert_mode13(frame, want.data());
        for (uint8_t level = 1; level <= uint8_t(best); ++level) {
            set_conversion_isa(ConversionIsa(level));
            std::vector<uint8_t> got(MODE13_BYTES + 64, 0xEE);
            convert_mode13(frame, got.data());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                << "offset " << offset << " level " << int(level);
            EXPECT_TRUE(
                std::all_of(got.begin() + MODE13_BYTES, got.end(), [](uint8_t b) { return b == 0xEE; }));
        }
    }
    set_conversion_isa(best);
}

TEST(Conversion, NothingIsWrittenBeforeAModeIsChosen) {
    platform::boot(platform::Settings{});
    video_mode_state = {};
    Frame f;
    convert_frame_to_display(f.bytes.data());  // must not crash or write
    EXPECT_EQ(platform::machine().frames_presented(), 0u);
}

}  // namespace
