// Which pixels of the frame the current draw pass has already given their
// final colour: one bit per pixel, set by every opaque writer. The render
// list draws from near to far; a writer then fills only the pixels no
// nearer primitive covers, so every pixel is written once.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "raster/fillers.h"

namespace raster {

// Bit x & 63 of word x >> 6 of a row: pixel x is covered. A sixth word,
// always 0, lets a span of up to 64 pixels be read as two words wherever
// it starts.
constexpr uint32_t COVERAGE_WORDS = FRAME_WIDTH / 64 + 1;
static_assert((COVERAGE_WORDS - 1) * 64 == FRAME_WIDTH);

struct Coverage {
    bool on;  // false: every writer draws all its pixels (painter's order)
    uint64_t rows[FRAME_HEIGHT][COVERAGE_WORDS];
};
extern Coverage coverage;

// Clears every row and turns the coverage on; off again.
void coverage_start();
void coverage_stop();

// The bits of the pixels [x0, x1) (x0 < x1) that fall into word w.
inline uint64_t coverage_mask(int32_t x0, int32_t x1, int32_t w) {
    uint64_t m = ~uint64_t(0);
    if (w == x0 >> 6) m &= m << (x0 & 63);
    if (w == (x1 - 1) >> 6) m &= ~uint64_t(0) >> (63 - ((x1 - 1) & 63));
    return m;
}

enum class SpanCover { HIDDEN, OPEN, PARTIAL };

// The bits of pixels x .. x + 63 of a row, pixel x in bit 0. The second
// word moves up by 64 − (x & 63) in two shifts, as one shift by 64 would
// not clear it.
inline uint64_t bits_from(const uint64_t* r, int32_t x) {
    const uint64_t* w = r + (x >> 6);
    uint32_t sh = uint32_t(x) & 63u;
    return w[0] >> sh | (w[1] << 1) << (63u - sh);
}

// The low n bits, n = 1..64.
inline uint64_t low_bits(int32_t n) { return ~uint64_t(0) >> (64 - n); }

// How much of the pixels [x0, x1) of a row (x0 < x1) is covered already.
inline SpanCover span_cover(int32_t row, int32_t x0, int32_t x1) {
    const uint64_t* r = coverage.rows[row];
    if (x1 - x0 <= 64) [[likely]] {
        uint64_t m = low_bits(x1 - x0);
        uint64_t c = bits_from(r, x0) & m;
        if (c == m) return SpanCover::HIDDEN;
        return c == 0 ? SpanCover::OPEN : SpanCover::PARTIAL;
    }
    int32_t w0 = x0 >> 6, w1 = (x1 - 1) >> 6;
    uint64_t any = 0;
    bool all = true;
    for (int32_t w = w0; w <= w1; ++w) {
        uint64_t m = coverage_mask(x0, x1, w);
        uint64_t c = r[w] & m;
        any |= c;
        all &= c == m;
    }
    if (all) return SpanCover::HIDDEN;
    return any == 0 ? SpanCover::OPEN : SpanCover::PARTIAL;
}

// Marks the n pixels from x0 of a row as covered (n = 1..64) and returns
// which of them were covered before, pixel x0 in bit 0.
inline uint64_t claim_span(int32_t row, int32_t x0, uint32_t n) {
    uint64_t* w = coverage.rows[row] + (x0 >> 6);
    uint32_t sh = uint32_t(x0) & 63u;
    uint64_t m = low_bits(int32_t(n));
    uint64_t w0 = w[0], w1 = w[1];
    uint64_t before = (w0 >> sh | (w1 << 1) << (63u - sh)) & m;
    w[0] = w0 | m << sh;
    w[1] = w1 | (m >> 1) >> (63u - sh);
    return before;
}

// The same for n = 1..57 through the 8 bytes from the one that holds pixel
// x0's bit, which hold all n bits wherever x0 lies in its byte.
constexpr uint32_t CLAIM_BYTES_MAX = 57;
inline uint64_t claim_bytes(int32_t row, int32_t x0, uint32_t n) {
    uint8_t* at = reinterpret_cast<uint8_t*>(coverage.rows[row]) + (x0 >> 3);
    uint32_t sh = uint32_t(x0) & 7u;
    uint64_t m = low_bits(int32_t(n));
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    uint64_t before = (w >> sh) & m;
    w |= m << sh;
    std::memcpy(at, &w, sizeof w);
    return before;
}

// Marks the pixels [x0, x1) of a row (x0 < x1) as covered.
inline void cover(int32_t row, int32_t x0, int32_t x1) {
    uint64_t* r = coverage.rows[row];
    if (x1 - x0 <= 64) [[likely]] {
        claim_span(row, x0, uint32_t(x1 - x0));
        return;
    }
    for (int32_t w = x0 >> 6; w <= (x1 - 1) >> 6; ++w) r[w] |= coverage_mask(x0, x1, w);
}

// The first pixel at or after x (x < x1) whose bit equals `covered`, or x1.
inline int32_t next_pixel(const uint64_t* r, int32_t x, int32_t x1, bool covered) {
    int32_t w = x >> 6, last = (x1 - 1) >> 6;
    uint64_t flip = covered ? 0 : ~uint64_t(0);
    uint64_t bits = (r[w] ^ flip) & (~uint64_t(0) << (x & 63));
    while (bits == 0) {
        if (++w > last) return x1;
        bits = r[w] ^ flip;
    }
    int32_t at = w * 64 + std::countr_zero(bits);
    return at < x1 ? at : x1;
}

// Calls f(a, b) for every run [a, b) of uncovered pixels in [x0, x1) of a
// row, left to right; marks nothing.
template <typename F>
inline void for_each_open_run(int32_t row, int32_t x0, int32_t x1, F&& f) {
    const uint64_t* r = coverage.rows[row];
    int32_t x = x0;
    while (x < x1) {
        int32_t a = next_pixel(r, x, x1, false);
        if (a == x1) break;
        int32_t b = next_pixel(r, a, x1, true);
        f(a, b);
        x = b;
    }
}

// True when every pixel of rows [r0, r1) and columns [c0, c1) is covered
// (r0 < r1, c0 < c1). The rows are tested eight at a time, so a rectangle
// with an open pixel near its top costs little.
inline bool rect_covered(int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
    int32_t w0 = c0 >> 6, w1 = (c1 - 1) >> 6;
    uint64_t first = coverage_mask(c0, c1, w0);
    uint64_t last = coverage_mask(c0, c1, w1);
    for (int32_t row = r0; row < r1;) {
        int32_t stop = std::min(row + 8, r1);
        uint64_t all = ~uint64_t(0);
        for (; row < stop; ++row) {
            const uint64_t* r = coverage.rows[row];
            uint64_t ends = (r[w0] | ~first) & (r[w1] | ~last);
            for (int32_t w = w0 + 1; w < w1; ++w) ends &= r[w];
            all &= ends;
        }
        if (all != ~uint64_t(0)) return false;
    }
    return true;
}

}  // namespace raster
