// Float-to-integer conversions of the drawing pass that saturate instead of
// overflowing: truncation toward zero, out-of-range values to the nearest
// end, NaN to the most negative value (what the x87 stores for it).
#pragma once

#include <xmmintrin.h>

#include <cstdint>

namespace raster {

constexpr float TWO_POW_31 = 2147483648.0f;

// True when trunc(f) is a 32-bit signed value (false for NaN).
inline bool fits_i32(float f) { return f > -TWO_POW_31 && f < TWO_POW_31; }

inline int32_t trunc_i32(float f) {
    // The processor's truncation gives 0x80000000 for NaN and for every
    // value out of range; those from 2^31 up become INT32_MAX.
    int32_t t = _mm_cvtt_ss2si(_mm_set_ss(f));
    return f >= TWO_POW_31 ? INT32_MAX : t;
}

// 16.16 fixed point of f, truncated and saturated.
inline int32_t fixed16(float f) { return trunc_i32(f * 65536.0f); }

}  // namespace raster
