// Filters that run along rows, eight rows at a time: each row's chain of
// v = (gain × input + keep × v) ÷ 256 is serial, so the rows go side by side,
// one in each 16-bit lane. Blocks of 8 × 8 values are turned between rows
// and columns with unpacks. gain + keep = 255 and input, v ≤ 255, so the sum
// of the products is at most 255 × 255 and the low 16 bits of each lane hold
// the products and their sum exactly.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace intro::row_lanes {

constexpr int32_t LANES = 8;

// r[i] lane j becomes r[j] lane i.
inline void transpose_8x8(__m128i r[LANES]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// One byte of each of eight 4-byte pixels at p (byte 0, 1 or 2 by `shift`
// 0, 8 or 16) as eight 16-bit lanes.
inline __m128i pixel_bytes(const uint8_t* p, int shift) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, shift), byte),
                           _mm_and_si128(_mm_srli_epi32(b, shift), byte));
}

// One step of the chain in every lane.
inline __m128i filter_step(__m128i gain, __m128i keep, __m128i input, __m128i v) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(gain, input), _mm_mullo_epi16(keep, v)), 8);
}

// Four 32-bit lanes of v (0..255) as v in bytes 0, 1 and 2 of each.
inline __m128i spread_rgb(__m128i v) {
    return _mm_or_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)), _mm_slli_epi32(v, 16));
}

// The same with sixteen rows in the two halves of 256-bit vectors: rows
// 0..7 in the low half, rows 8..15 in the high one, each half turned and
// filtered as above (the unpacks work within halves).
#define ROW_LANES_AVX2 gnu::target("avx2")

[[ROW_LANES_AVX2]] inline void transpose_8x8(__m256i r[LANES]) {
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    r[0] = _mm256_unpacklo_epi64(b0, b4);
    r[1] = _mm256_unpackhi_epi64(b0, b4);
    r[2] = _mm256_unpacklo_epi64(b1, b5);
    r[3] = _mm256_unpackhi_epi64(b1, b5);
    r[4] = _mm256_unpacklo_epi64(b2, b6);
    r[5] = _mm256_unpackhi_epi64(b2, b6);
    r[6] = _mm256_unpacklo_epi64(b3, b7);
    r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// 16 bytes at a in the low half, at b in the high one.
[[ROW_LANES_AVX2]] inline __m256i load_pair(const uint8_t* a, const uint8_t* b) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Byte 0 of eight pixels at `low` (low half) and at `high` (high half).
[[ROW_LANES_AVX2]] inline __m256i pixel_blues(const uint8_t* low, const uint8_t* high) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    return _mm256_packs_epi32(_mm256_and_si256(load_pair(low, high), byte),
                              _mm256_and_si256(load_pair(low + 16, high + 16), byte));
}

[[ROW_LANES_AVX2]] inline __m256i filter_step(__m256i gain, __m256i keep, __m256i input, __m256i v) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(gain, input), _mm256_mullo_epi16(keep, v)),
                             8);
}

// Eight 16-bit lanes of v (0..255) in each half as v in bytes 0, 1 and 2
// of four pixels: lanes 0..3 (`High` false) or 4..7 (`High` true).
template <bool High>
[[ROW_LANES_AVX2]] inline __m256i spread_rgb(__m256i v) {
    constexpr char o = High ? 8 : 0, z = char(0x80);
    const __m256i order =
        _mm256_setr_epi8(o, o, o, z, o + 2, o + 2, o + 2, z, o + 4, o + 4, o + 4, z, o + 6, o + 6, o + 6, z,
                         o, o, o, z, o + 2, o + 2, o + 2, z, o + 4, o + 4, o + 4, z, o + 6, o + 6, o + 6, z);
    return _mm256_shuffle_epi8(v, order);
}

}  // namespace intro::row_lanes
