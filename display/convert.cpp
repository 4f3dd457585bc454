// Pixel conversion: the 320 × 240 × 32 frame into display memory in the
// format of the chosen mode.
#include "display/convert.h"

#include <cstring>

#include "display/video_modes.h"
#include "platform/memory.h"
#include "platform/realmode.h"
#include "platform/system.h"

namespace display {

namespace {

constexpr int W = 320, H = 240;

uint16_t rgb565(const uint8_t* p) {
    return uint16_t((p[2] & 0xF8) << 8 | (p[1] & 0xFC) << 3 | p[0] >> 3);
}

// 3-3-2 index: blue's top 3 bits, green's top 2, red's top 3.
uint8_t index332(const uint8_t* p) { return uint8_t((p[0] & 0xE0) + ((p[1] >> 3) & 0x18) + (p[2] >> 5)); }

void pack24(const uint8_t* src, uint8_t* dst) {
    for (int i = 0; i < W * H; ++i, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

// Each source pixel fills a 2 × 2 square of `Bytes`-byte pixels (B, G, R[, X]).
template <int Bytes>
void double_direct(const uint8_t* src, uint8_t* dst) {
    for (int y = 0; y < H; ++y) {
        uint8_t* row = dst + size_t(2 * y) * 2 * W * Bytes;
        for (int x = 0; x < W; ++x, src += 4) {
            std::memcpy(row + 2 * Bytes * x, src, Bytes);
            std::memcpy(row + 2 * Bytes * x + Bytes, src, Bytes);
        }
        std::memcpy(row + 2 * W * Bytes, row, 2 * W * Bytes);
    }
}

void pack16(const uint8_t* src, uint8_t* dst) {
    for (int i = 0; i < W * H; ++i, src += 4, dst += 2) {
        uint16_t v = rgb565(src);
        dst[0] = uint8_t(v);
        dst[1] = uint8_t(v >> 8);
    }
}

void double16_linear(const uint8_t* src, uint8_t* dst) {
    for (int y = 0; y < H; ++y) {
        uint8_t* row = dst + size_t(2 * y) * 2 * W * 2;
        for (int x = 0; x < W; ++x, src += 4) {
            uint16_t v = rgb565(src);
            row[4 * x] = row[4 * x + 2] = uint8_t(v);
            row[4 * x + 1] = row[4 * x + 3] = uint8_t(v >> 8);
        }
        std::memcpy(row + 2 * W * 2, row, 2 * W * 2);
    }
}

void set_bank_window(uint32_t position) {
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x4F05);
    platform::set_bx(r, 0x0000);  // set window A
    platform::set_dx(r, uint16_t(position));
    platform::real_mode_int(0x10, r);
}

// 640 × 480 × 16 through window A, 64 KiB per bank. Each 4-byte write is one
// doubled pixel pair, so no pixel straddles a bank boundary.
void double16_banked(const uint8_t* src, const VideoModeState& s) {
    uint32_t granularity = s.window_granularity ? s.window_granularity : 64;
    uint8_t* window = platform::conventional(s.window_base, 65536);
    if (!window) return;
    uint32_t bank = 0, written = 0;
    set_bank_window(0);
    for (int y = 0; y < 2 * H; ++y) {
        const uint8_t* line = src + size_t(y / 2) * W * 4;
        for (int x = 0; x < W; ++x, line += 4) {
            if (written == 65536) {
                ++bank;
                written = 0;
                set_bank_window(bank * 64 / granularity);
            }
            uint16_t v = rgb565(line);
            uint8_t* out = window + written;
            out[0] = out[2] = uint8_t(v);
            out[1] = out[3] = uint8_t(v >> 8);
            written += 4;
        }
    }
}

void mode13(const uint8_t* src, uint8_t* dst) {
    src += 20 * W * 4;  // rows 20..219: the 3D view
    for (int i = 0; i < W * 200; ++i, src += 4) dst[i] = index332(src);
}

}  // namespace

void convert_copy32(const uint8_t* frame, uint8_t* out) { std::memcpy(out, frame, COPY32_BYTES); }
void convert_pack24(const uint8_t* frame, uint8_t* out) { pack24(frame, out); }
void convert_double32(const uint8_t* frame, uint8_t* out) { double_direct<4>(frame, out); }
void convert_double24(const uint8_t* frame, uint8_t* out) { double_direct<3>(frame, out); }
void convert_pack16(const uint8_t* frame, uint8_t* out) { pack16(frame, out); }
void convert_double16(const uint8_t* frame, uint8_t* out) { double16_linear(frame, out); }
void convert_mode13(const uint8_t* frame, uint8_t* out) { mode13(frame, out); }

void convert_frame_to_display(const uint8_t* frame) {
    const VideoModeState& s = video_mode_state;
    uint8_t* dst = s.display_base;
    bool banked = s.mode_index == 5 && s.linear_state != LinearState::LINEAR;
    if (!dst && !banked) return;  // no mode set yet
    switch (s.mode_index) {
        case 0: convert_copy32(frame, dst); break;
        case 1: convert_pack24(frame, dst); break;
        case 2: convert_double32(frame, dst); break;
        case 3: convert_double24(frame, dst); break;
        case 4: convert_pack16(frame, dst); break;
        case 5:
            if (s.linear_state == LinearState::LINEAR) {
                convert_double16(frame, dst);
            } else {
                double16_banked(frame, s);
            }
            break;
        case MODE13_INDEX: convert_mode13(frame, dst); break;
        default: return;
    }
    platform::present_display();
}

}  // namespace display
