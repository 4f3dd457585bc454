// Pixel conversion: the 320 × 240 × 32 frame into display memory in the
// format of the chosen mode, in plain C++ and with SSE2, SSSE3, AVX2,
// AVX-512 and its byte permutes (VBMI).
#include "display/convert.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "display/video_modes.h"
#include "engine/look.h"
#include "platform/memory.h"
#include "platform/realmode.h"
#include "platform/system.h"

namespace display {

namespace {

constexpr int W = engine::INTRO_LOOK.frame_width, H = engine::INTRO_LOOK.frame_height;
constexpr int SRC_PITCH = W * 4;
// Mode 13h shows the 3D view's rows only (20..219).
constexpr int MODE13_FIRST_ROW = engine::INTRO_LOOK.view_top;
constexpr int MODE13_ROWS = 200;
static_assert(engine::INTRO_LOOK.view_rows() == MODE13_ROWS, "the view fills the 320 x 200 mode");

// ---- Plain C++: the definitions every other level reproduces.

uint16_t rgb565(const uint8_t* p) { return uint16_t((p[2] & 0xF8) << 8 | (p[1] & 0xFC) << 3 | p[0] >> 3); }

// 3-3-2 index: blue's top 3 bits, green's top 2, red's top 3.
uint8_t index332(const uint8_t* p) { return uint8_t((p[0] & 0xE0) + ((p[1] >> 3) & 0x18) + (p[2] >> 5)); }

void pack24_scalar(const uint8_t* src, uint8_t* dst, int pixels) {
    for (int i = 0; i < pixels; ++i, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

// Each source pixel fills a 2 × 2 square of `Bytes`-byte pixels (B, G, R[, X]).
template <int Bytes>
void double_scalar(const uint8_t* src, uint8_t* dst) {
    for (int y = 0; y < H; ++y) {
        uint8_t* row = dst + size_t(2 * y) * 2 * W * Bytes;
        for (int x = 0; x < W; ++x, src += 4) {
            std::memcpy(row + 2 * Bytes * x, src, Bytes);
            std::memcpy(row + 2 * Bytes * x + Bytes, src, Bytes);
        }
        std::memcpy(row + 2 * W * Bytes, row, 2 * W * Bytes);
    }
}

void pack16_scalar(const uint8_t* src, uint8_t* dst) {
    for (int i = 0; i < W * H; ++i, src += 4, dst += 2) {
        uint16_t v = rgb565(src);
        dst[0] = uint8_t(v);
        dst[1] = uint8_t(v >> 8);
    }
}

// One doubled output row: 640 pixels of 5-6-5 from 320 source pixels.
void double16_row_scalar(const uint8_t* src, uint8_t* row) {
    for (int x = 0; x < W; ++x, src += 4) {
        uint16_t v = rgb565(src);
        row[4 * x] = row[4 * x + 2] = uint8_t(v);
        row[4 * x + 1] = row[4 * x + 3] = uint8_t(v >> 8);
    }
}

void mode13_scalar(const uint8_t* src, uint8_t* dst) {
    src += MODE13_FIRST_ROW * SRC_PITCH;
    for (int i = 0; i < W * MODE13_ROWS; ++i, src += 4) dst[i] = index332(src);
}

// ---- SSE2: four pixels, one 32-bit lane each.

inline __m128i load4(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// 5-6-5 in the low 16 bits of each lane: B >> 3, (G & 0xFC) << 3, (R & 0xF8) << 8.
inline __m128i rgb565_sse2(__m128i v) {
    __m128i b = _mm_and_si128(_mm_srli_epi32(v, 3), _mm_set1_epi32(0x001F));
    __m128i g = _mm_and_si128(_mm_srli_epi32(v, 5), _mm_set1_epi32(0x07E0));
    __m128i r = _mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xF800));
    return _mm_or_si128(_mm_or_si128(b, g), r);
}

// Eight 16-bit values from the low halves of two vectors' lanes: sign
// extension keeps the bit pattern through the signed saturating pack.
inline __m128i pack_low16_sse2(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                           _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

inline __m128i index332_sse2(__m128i v) {
    __m128i b = _mm_and_si128(v, _mm_set1_epi32(0xE0));
    __m128i g = _mm_and_si128(_mm_srli_epi32(v, 11), _mm_set1_epi32(0x18));
    __m128i r = _mm_and_si128(_mm_srli_epi32(v, 21), _mm_set1_epi32(0x07));
    return _mm_or_si128(_mm_or_si128(b, g), r);
}

void double32_sse2(const uint8_t* src, uint8_t* dst) {
    for (int y = 0; y < H; ++y, src += SRC_PITCH) {
        uint8_t* row0 = dst + size_t(2 * y) * 2 * W * 4;
        uint8_t* row1 = row0 + 2 * W * 4;
        for (int x = 0; x < W; x += 4) {
            __m128i v = load4(src + 4 * x);
            __m128i lo = _mm_unpacklo_epi32(v, v), hi = _mm_unpackhi_epi32(v, v);
            store16(row0 + 8 * x, lo);
            store16(row0 + 8 * x + 16, hi);
            store16(row1 + 8 * x, lo);
            store16(row1 + 8 * x + 16, hi);
        }
    }
}

void pack16_sse2(const uint8_t* src, uint8_t* dst) {
    for (int i = 0; i < W * H; i += 8, src += 32, dst += 16) {
        store16(dst, pack_low16_sse2(rgb565_sse2(load4(src)), rgb565_sse2(load4(src + 16))));
    }
}

// Each lane's 5-6-5 value twice: the pixel and its copy to the right.
void double16_row_sse2(const uint8_t* src, uint8_t* row) {
    for (int x = 0; x < W; x += 4) {
        __m128i v = rgb565_sse2(load4(src + 4 * x));
        store16(row + 4 * x, _mm_or_si128(v, _mm_slli_epi32(v, 16)));
    }
}

void mode13_sse2(const uint8_t* src, uint8_t* dst) {
    src += MODE13_FIRST_ROW * SRC_PITCH;
    for (int i = 0; i < W * MODE13_ROWS; i += 16, src += 64, dst += 16) {
        __m128i a = _mm_packs_epi32(index332_sse2(load4(src)), index332_sse2(load4(src + 16)));
        __m128i b = _mm_packs_epi32(index332_sse2(load4(src + 32)), index332_sse2(load4(src + 48)));
        store16(dst, _mm_packus_epi16(a, b));
    }
}

// ---- SSSE3: byte shuffles.

// B, G, R of four pixels into the low 12 bytes.
#define PACK24_SHUFFLE _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)

[[gnu::target("ssse3")]] void pack24_ssse3(const uint8_t* src, uint8_t* dst) {
    const __m128i shuffle = PACK24_SHUFFLE;
    for (int i = 0; i < W * H; i += 16, src += 64, dst += 48) {
        __m128i a = _mm_shuffle_epi8(load4(src), shuffle);
        __m128i b = _mm_shuffle_epi8(load4(src + 16), shuffle);
        __m128i c = _mm_shuffle_epi8(load4(src + 32), shuffle);
        __m128i d = _mm_shuffle_epi8(load4(src + 48), shuffle);
        store16(dst, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        store16(dst + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        store16(dst + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
}

// Four pixels doubled: 24 bytes B G R B G R ... from one vector.
[[gnu::target("ssse3")]] void double24_ssse3(const uint8_t* src, uint8_t* dst) {
    const __m128i first = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 4, 5, 6, 4, 5, 6, 8, 9, 10, 8);
    const __m128i rest = _mm_setr_epi8(9, 10, 12, 13, 14, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int y = 0; y < H; ++y, src += SRC_PITCH) {
        uint8_t* row0 = dst + size_t(2 * y) * 2 * W * 3;
        uint8_t* row1 = row0 + 2 * W * 3;
        for (int x = 0; x < W; x += 4) {
            __m128i v = load4(src + 4 * x);
            __m128i a = _mm_shuffle_epi8(v, first), b = _mm_shuffle_epi8(v, rest);
            store16(row0 + 6 * x, a);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row0 + 6 * x + 16), b);
            store16(row1 + 6 * x, a);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row1 + 6 * x + 16), b);
        }
    }
}

// Multiply-adds of the kept top bits of each channel (B', G', R'):
// B' + 64 G' + 2048 R' is 8 × the 5-6-5 value exactly, and 32 B' + 4 G' + R'
// is 32 × the 3-3-2 index. The byte products sum in pairs within 16 bits
// without saturating (at most 16,376 and 7,936).
constexpr int RGB565_KEEP = 0x00F8FCF8, RGB565_BYTES = 0x00014001, RGB565_WORDS = 0x08000001;
constexpr int INDEX332_KEEP = 0x00E0C0E0, INDEX332_BYTES = 0x00010420, INDEX332_WORDS = 0x00010001;

[[gnu::target("ssse3")]] inline __m128i rgb565_ssse3(__m128i v) {
    __m128i kept = _mm_and_si128(v, _mm_set1_epi32(RGB565_KEEP));
    __m128i pairs = _mm_maddubs_epi16(kept, _mm_set1_epi32(RGB565_BYTES));
    return _mm_srli_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32(RGB565_WORDS)), 3);
}

// 5-6-5 of eight pixels: the low halves of two vectors' lanes side by side.
[[gnu::target("ssse3")]] void pack16_ssse3(const uint8_t* src, uint8_t* dst) {
    const __m128i low16 = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int i = 0; i < W * H; i += 8, src += 32, dst += 16) {
        __m128i a = _mm_shuffle_epi8(rgb565_ssse3(load4(src)), low16);
        __m128i b = _mm_shuffle_epi8(rgb565_ssse3(load4(src + 16)), low16);
        store16(dst, _mm_unpacklo_epi64(a, b));
    }
}

[[gnu::target("ssse3")]] inline __m128i index332_ssse3(__m128i v) {
    __m128i kept = _mm_and_si128(v, _mm_set1_epi32(INDEX332_KEEP));
    __m128i pairs = _mm_maddubs_epi16(kept, _mm_set1_epi32(INDEX332_BYTES));
    return _mm_srli_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32(INDEX332_WORDS)), 5);
}

[[gnu::target("ssse3")]] void mode13_ssse3(const uint8_t* src, uint8_t* dst) {
    src += MODE13_FIRST_ROW * SRC_PITCH;
    for (int i = 0; i < W * MODE13_ROWS; i += 16, src += 64, dst += 16) {
        __m128i a = _mm_packs_epi32(index332_ssse3(load4(src)), index332_ssse3(load4(src + 16)));
        __m128i b = _mm_packs_epi32(index332_ssse3(load4(src + 32)), index332_ssse3(load4(src + 48)));
        store16(dst, _mm_packus_epi16(a, b));
    }
}

// ---- AVX2: eight pixels a vector. Packs and byte shuffles work within each
// 128-bit half; a cross-lane permute puts the results in order.

[[gnu::target("avx2")]] inline __m256i load8(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::target("avx2")]] inline void store32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

[[gnu::target("avx2")]] inline __m256i rgb565_avx2(__m256i v) {
    __m256i kept = _mm256_and_si256(v, _mm256_set1_epi32(RGB565_KEEP));
    __m256i pairs = _mm256_maddubs_epi16(kept, _mm256_set1_epi32(RGB565_BYTES));
    return _mm256_srli_epi32(_mm256_madd_epi16(pairs, _mm256_set1_epi32(RGB565_WORDS)), 3);
}

// Eight pixels a step, 24 bytes written with each 32-byte store; the
// 8 bytes past them are written again by the next store, and the frame's
// last eight pixels go through the SSSE3 shuffle so that nothing is
// written past the output.
[[gnu::target("avx2")]] void pack24_avx2(const uint8_t* src, uint8_t* dst) {
    const __m256i shuffle = _mm256_broadcastsi128_si256(PACK24_SHUFFLE);
    const __m256i order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int i = 0;
    for (; i < W * H - 8; i += 8, src += 32, dst += 24) {
        store32(dst, _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load8(src), shuffle), order));
    }
    pack24_scalar(src, dst, W * H - i);
}

[[gnu::target("avx2")]] void pack16_avx2(const uint8_t* src, uint8_t* dst) {
    for (int i = 0; i < W * H; i += 16, src += 64, dst += 32) {
        __m256i packed = _mm256_packus_epi32(rgb565_avx2(load8(src)), rgb565_avx2(load8(src + 32)));
        store32(dst, _mm256_permute4x64_epi64(packed, 0xD8));
    }
}

[[gnu::target("avx2")]] void double16_row_avx2(const uint8_t* src, uint8_t* row) {
    for (int x = 0; x < W; x += 8) {
        __m256i v = rgb565_avx2(load8(src + 4 * x));
        store32(row + 4 * x, _mm256_or_si256(v, _mm256_slli_epi32(v, 16)));
    }
}

[[gnu::target("avx2")]] inline __m256i index332_avx2(__m256i v) {
    __m256i kept = _mm256_and_si256(v, _mm256_set1_epi32(INDEX332_KEEP));
    __m256i pairs = _mm256_maddubs_epi16(kept, _mm256_set1_epi32(INDEX332_BYTES));
    return _mm256_srli_epi32(_mm256_madd_epi16(pairs, _mm256_set1_epi32(INDEX332_WORDS)), 5);
}

[[gnu::target("avx2")]] void mode13_avx2(const uint8_t* src, uint8_t* dst) {
    src += MODE13_FIRST_ROW * SRC_PITCH;
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int i = 0; i < W * MODE13_ROWS; i += 32, src += 128, dst += 32) {
        __m256i a = _mm256_packs_epi32(index332_avx2(load8(src)), index332_avx2(load8(src + 32)));
        __m256i b = _mm256_packs_epi32(index332_avx2(load8(src + 64)), index332_avx2(load8(src + 96)));
        store32(dst, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
    }
}

// ---- AVX-512: sixteen pixels a vector, narrowed to 16 or 8 bits a lane by
// truncating moves. (GCC 12 warns of the undefined source these moves are
// given inside its own headers.)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define TARGET_AVX512 gnu::target("avx512f,avx512bw")

[[TARGET_AVX512]] inline __m512i load16(const uint8_t* p) { return _mm512_loadu_si512(p); }

[[TARGET_AVX512]] inline __m512i rgb565_avx512(__m512i v) {
    __m512i kept = _mm512_and_si512(v, _mm512_set1_epi32(RGB565_KEEP));
    __m512i pairs = _mm512_maddubs_epi16(kept, _mm512_set1_epi32(RGB565_BYTES));
    return _mm512_srli_epi32(_mm512_madd_epi16(pairs, _mm512_set1_epi32(RGB565_WORDS)), 3);
}

[[TARGET_AVX512]] void pack16_avx512(const uint8_t* src, uint8_t* dst) {
    for (int i = 0; i < W * H; i += 16, src += 64, dst += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm512_cvtepi32_epi16(rgb565_avx512(load16(src))));
    }
}

[[TARGET_AVX512]] void double16_row_avx512(const uint8_t* src, uint8_t* row) {
    for (int x = 0; x < W; x += 16) {
        __m512i v = rgb565_avx512(load16(src + 4 * x));
        _mm512_storeu_si512(row + 4 * x, _mm512_or_si512(v, _mm512_slli_epi32(v, 16)));
    }
}

// The pixels before the first source byte on a 64-byte boundary, so that
// no 64-byte load straddles two cache lines (each such load costs two);
// the pool aligns the frame to 16 bytes only. None when the frame's pixels
// are not 4-byte aligned.
int pixels_to_line(const uint8_t* src) {
    uintptr_t to_line = (64 - (reinterpret_cast<uintptr_t>(src) & 63)) & 63;
    return to_line % 4 == 0 ? int(to_line / 4) : 0;
}

void mode13_pixels(const uint8_t* src, uint8_t* dst, int pixels) {
    for (int i = 0; i < pixels; ++i, src += 4) dst[i] = index332(src);
}

// Bits 5..7 from the pixel (blue), 3..4 from it shifted down by 11 (green),
// 0..2 shifted down by 21 (red): two bitwise selects; the truncating move
// keeps the low byte.
[[TARGET_AVX512]] void mode13_avx512(const uint8_t* src, uint8_t* dst) {
    src += MODE13_FIRST_ROW * SRC_PITCH;
    const __m512i blue_bits = _mm512_set1_epi32(0xE0), blue_green_bits = _mm512_set1_epi32(0xF8);
    constexpr int SELECT = 0xCA;  // bitwise: first operand ? second : third
    int head = pixels_to_line(src), n = W * MODE13_ROWS - head;
    mode13_pixels(src, dst, head);
    src += 4 * head;
    dst += head;
    for (; n >= 16; n -= 16, src += 64, dst += 16) {
        __m512i v = load16(src);
        __m512i blue_green = _mm512_ternarylogic_epi32(blue_bits, v, _mm512_srli_epi32(v, 11), SELECT);
        __m512i index =
            _mm512_ternarylogic_epi32(blue_green_bits, blue_green, _mm512_srli_epi32(v, 21), SELECT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm512_cvtepi32_epi8(index));
    }
    mode13_pixels(src, dst, n);
}

// ---- AVX-512 VBMI: byte permutes gather the blue, green and red bytes of
// 64 pixels into one vector each, and the index is made 64 bytes at once.

#define TARGET_AVX512_VBMI gnu::target("avx512f,avx512bw,avx512vbmi")

// Byte permutes of two 64-byte vectors (32 pixels): blue of pixel j to byte
// j and green to byte 32 + j; red to byte j, or to byte 32 + j.
constexpr auto gather_table(int first, int second) {
    std::array<uint8_t, 64> t{};
    for (size_t j = 0; j < 32; ++j) {
        t[j] = uint8_t(4 * j + size_t(first));
        t[32 + j] = uint8_t(4 * j + size_t(second));
    }
    return t;
}
alignas(64) constexpr std::array<uint8_t, 64> BLUE_GREEN = gather_table(0, 1);
alignas(64) constexpr std::array<uint8_t, 64> RED = gather_table(2, 2);

[[TARGET_AVX512_VBMI]] void mode13_avx512vbmi(const uint8_t* src, uint8_t* dst) {
    src += MODE13_FIRST_ROW * SRC_PITCH;
    const __m512i blue_green = _mm512_load_si512(BLUE_GREEN.data()), red = _mm512_load_si512(RED.data());
    const __m512i blue_bits = _mm512_set1_epi8(char(0xE0)), blue_green_bits = _mm512_set1_epi8(char(0xF8));
    constexpr int SELECT = 0xCA;  // bitwise: first operand ? second : third
    int head = pixels_to_line(src), n = W * MODE13_ROWS - head;
    mode13_pixels(src, dst, head);
    src += 4 * head;
    dst += head;
    for (; n >= 64; n -= 64, src += 256, dst += 64) {
        __m512i v0 = load16(src), v1 = load16(src + 64), v2 = load16(src + 128), v3 = load16(src + 192);
        __m512i bg01 = _mm512_permutex2var_epi8(v0, blue_green, v1);
        __m512i bg23 = _mm512_permutex2var_epi8(v2, blue_green, v3);
        __m512i r01 = _mm512_permutex2var_epi8(v0, red, v1);
        __m512i r23 = _mm512_permutex2var_epi8(v2, red, v3);
        // 128-bit quarters: blue from the low halves, green from the high
        // halves, red from the first low half and the second high half.
        __m512i b = _mm512_shuffle_i64x2(bg01, bg23, 0x44);
        __m512i g = _mm512_shuffle_i64x2(bg01, bg23, 0xEE);
        __m512i r = _mm512_shuffle_i64x2(r01, r23, 0xE4);
        // Shifts of 16-bit lanes: the bits a byte takes from its neighbour
        // are the ones the selects leave out.
        __m512i index = _mm512_ternarylogic_epi32(blue_bits, b, _mm512_srli_epi16(g, 3), SELECT);
        index = _mm512_ternarylogic_epi32(blue_green_bits, index, _mm512_srli_epi16(r, 5), SELECT);
        _mm512_storeu_si512(dst, index);
    }
    mode13_pixels(src, dst, n);
}

#pragma GCC diagnostic pop

// ---- The level in use and each conversion's best function up to it.

ConversionIsa detect_isa() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
        return __builtin_cpu_supports("avx512vbmi") ? ConversionIsa::AVX512_VBMI : ConversionIsa::AVX512;
    }
    if (__builtin_cpu_supports("avx2")) return ConversionIsa::AVX2;
    if (__builtin_cpu_supports("ssse3")) return ConversionIsa::SSSE3;
    return ConversionIsa::SSE2;
}

const ConversionIsa best_isa = detect_isa();
ConversionIsa isa_in_use = best_isa;

bool at_least(ConversionIsa level) { return uint8_t(isa_in_use) >= uint8_t(level); }

void double16_row(const uint8_t* src, uint8_t* row) {
    if (at_least(ConversionIsa::AVX512)) return double16_row_avx512(src, row);
    if (at_least(ConversionIsa::AVX2)) return double16_row_avx2(src, row);
    if (at_least(ConversionIsa::SSE2)) return double16_row_sse2(src, row);
    double16_row_scalar(src, row);
}

void set_bank_window(uint32_t position) {
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x4F05);
    platform::set_bx(r, 0x0000);  // set window A
    platform::set_dx(r, uint16_t(position));
    platform::real_mode_int(0x10, r);
}

// 640 × 480 × 16 through window A, 64 KiB per bank: each doubled row is
// made once and written twice, cut where a bank ends. Banks end on 4-byte
// boundaries, so no doubled pixel pair straddles one.
void double16_banked(const uint8_t* src, const VideoModeState& s) {
    uint32_t granularity = s.window_granularity ? s.window_granularity : 64;
    uint8_t* window = platform::conventional(s.window_base, 65536);
    if (!window) return;
    uint32_t bank = 0, written = 0;
    set_bank_window(0);
    uint8_t row[2 * W * 2];
    for (int y = 0; y < H; ++y, src += SRC_PITCH) {
        double16_row(src, row);
        for (int copy = 0; copy < 2; ++copy) {
            for (uint32_t done = 0; done < sizeof row;) {
                if (written == 65536) {
                    ++bank;
                    written = 0;
                    set_bank_window(bank * 64 / granularity);
                }
                uint32_t n = std::min(uint32_t(sizeof row) - done, 65536 - written);
                std::memcpy(window + written, row + done, n);
                done += n;
                written += n;
            }
        }
    }
}

}  // namespace

ConversionIsa best_conversion_isa() { return best_isa; }
ConversionIsa conversion_isa() { return isa_in_use; }
void set_conversion_isa(ConversionIsa isa) { isa_in_use = uint8_t(isa) < uint8_t(best_isa) ? isa : best_isa; }

void convert_copy32(const uint8_t* frame, uint8_t* out) { std::memcpy(out, frame, COPY32_BYTES); }

void convert_pack24(const uint8_t* frame, uint8_t* out) {
    if (at_least(ConversionIsa::AVX2)) return pack24_avx2(frame, out);
    if (at_least(ConversionIsa::SSSE3)) return pack24_ssse3(frame, out);
    pack24_scalar(frame, out, W * H);
}

void convert_double32(const uint8_t* frame, uint8_t* out) {
    if (at_least(ConversionIsa::SSE2)) return double32_sse2(frame, out);
    double_scalar<4>(frame, out);
}

void convert_double24(const uint8_t* frame, uint8_t* out) {
    if (at_least(ConversionIsa::SSSE3)) return double24_ssse3(frame, out);
    double_scalar<3>(frame, out);
}

void convert_pack16(const uint8_t* frame, uint8_t* out) {
    if (at_least(ConversionIsa::AVX512)) return pack16_avx512(frame, out);
    if (at_least(ConversionIsa::AVX2)) return pack16_avx2(frame, out);
    if (at_least(ConversionIsa::SSSE3)) return pack16_ssse3(frame, out);
    if (at_least(ConversionIsa::SSE2)) return pack16_sse2(frame, out);
    pack16_scalar(frame, out);
}

void convert_double16(const uint8_t* frame, uint8_t* out) {
    for (int y = 0; y < H; ++y, frame += SRC_PITCH) {
        uint8_t* row0 = out + size_t(2 * y) * 2 * W * 2;
        double16_row(frame, row0);
        std::memcpy(row0 + 2 * W * 2, row0, 2 * W * 2);
    }
}

void convert_mode13(const uint8_t* frame, uint8_t* out) {
    if (at_least(ConversionIsa::AVX512_VBMI)) return mode13_avx512vbmi(frame, out);
    if (at_least(ConversionIsa::AVX512)) return mode13_avx512(frame, out);
    if (at_least(ConversionIsa::AVX2)) return mode13_avx2(frame, out);
    if (at_least(ConversionIsa::SSSE3)) return mode13_ssse3(frame, out);
    if (at_least(ConversionIsa::SSE2)) return mode13_sse2(frame, out);
    mode13_scalar(frame, out);
}

void convert_frame_to_display(const uint8_t* frame) {
    const VideoModeState& s = video_mode_state;
    uint8_t* dst = s.display_base;
    bool banked = s.mode_index == MODE_640X480X16 && s.linear_state != LinearState::LINEAR;
    if (!dst && !banked) return;  // no mode set yet
    switch (s.mode_index) {
    case MODE_320X240X32: convert_copy32(frame, dst); break;
    case MODE_320X240X24: convert_pack24(frame, dst); break;
    case MODE_640X480X32: convert_double32(frame, dst); break;
    case MODE_640X480X24: convert_double24(frame, dst); break;
    case MODE_320X240X16: convert_pack16(frame, dst); break;
    case MODE_640X480X16:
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
