// The perspective-correct textured filler: w, S·w, T·w and light·w are
// linear on the screen; a true perspective point every 16 pixels, 16.16
// steps between them, texels through the texture's shading table.
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "raster/coverage.h"
#include "raster/fill_rules.h"
#include "raster/fill_textured.h"
#include "raster/fillers.h"
#include "raster/reciprocals.h"

namespace raster {

namespace {

// The functions of the way with the parallel bit extract are built for the
// processors that have a fast one, all of which have AVX2: three-operand
// vector instructions and shifts by a register without CL, the same
// operations. Each such function that is not inlined has a copy for each
// way, and the helpers only that way calls carry the target themselves.
#define FAST_TARGET gnu::target("avx2,bmi,bmi2,popcnt")
#define FAST_ENTRY gnu::noinline, gnu::flatten, FAST_TARGET

// The four interpolants in one vector, lanes w = 1/z, S·w, T·w, light·w.
// Each operation on them is one IEEE single operation per lane, the same
// operations in the same order as on four separate floats.
using Interp = __m128;

inline Interp splat(float f) { return _mm_set1_ps(f); }
inline Interp add(Interp a, Interp b) { return _mm_add_ps(a, b); }
inline Interp times(Interp a, float f) { return _mm_mul_ps(a, splat(f)); }

Interp interpolants(const engine::Vertex& v, const engine::FillContext& c) {
    // (u × u_scale) × w, (v × v_scale) × w, light × w; w is (1 × 1) × w.
    Interp scaled =
        _mm_mul_ps(_mm_setr_ps(1.0f, v.u, v.v, v.light), _mm_setr_ps(1.0f, c.u_scale, c.v_scale, 1.0f));
    return times(scaled, v.inverse_z);
}

// An edge at the current row: x and its slope, and the interpolants'
// y-derivatives with their value at the part's first row (used when the
// edge is on the left).
struct Edge {
    float x;
    float dxdy;
    Interp dqdy;
    Interp q_start;
};

Edge edge_at(const engine::Vertex& s, const engine::Vertex& e, int32_t row, const engine::FillContext& c) {
    float dy = e.view_y - s.view_y;
    float from_start = float(row) - s.view_y;
    Interp qs = interpolants(s, c);
    Edge edge;
    edge.dxdy = (e.view_x - s.view_x) / dy;
    edge.x = s.view_x + from_start * edge.dxdy;
    edge.dqdy = _mm_div_ps(_mm_sub_ps(interpolants(e, c), qs), splat(dy));
    edge.q_start = add(qs, times(edge.dqdy, from_start));
    return edge;
}

struct Gradients {
    Interp g;    // per pixel
    Interp g16;  // per 16 pixels
};

Gradients gradients(const Edge& left, const Edge& right) {
    float dx = right.dxdy - left.dxdy;
    Interp g = _mm_div_ps(_mm_sub_ps(right.dqdy, left.dqdy), splat(dx));
    return {g, times(g, 16.0f)};
}

// A perspective point: S, T and light in 16.16 in lanes 1, 2, 3.
using Point = __m128i;

// Points whose values all stay below 2^29 in magnitude (every point of
// ordinary texture coordinates) have differences that fit 32 bits, and
// their steps are taken four lanes at once. A span with a larger point is
// `wide`: its steps are taken in 64 bits.
constexpr float NARROW_LIMIT = 536870912.0f;

// Vector constants, as the instructions can take them from memory.
constexpr __m128 ONES = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr __m128 TO_16_16 = {65536.0f, 65536.0f, 65536.0f, 65536.0f};
constexpr __m128 POINT_LIMITS = {0.0f, NARROW_LIMIT, NARROW_LIMIT, NARROW_LIMIT};
constexpr __m128 SIGN_BITS = {-0.0f, -0.0f, -0.0f, -0.0f};

// The point at q: z = 1 ÷ w, then (S·w × z) × 65536 truncated, likewise T
// and light. Where w is not negative (the point lies at or behind the eye,
// as a point just past a grazing face's edge may) or a value does not fit
// 16.16, the previous point stands in: that segment gets a zero step.
[[gnu::always_inline]] inline Point perspective_point(Interp q, Point previous, bool& wide) {
    Interp z = _mm_div_ps(ONES, _mm_shuffle_ps(q, q, 0));
    Interp m = _mm_mul_ps(_mm_mul_ps(q, z), TO_16_16);
    // One test of w < 0 (lane 0) and of every value below 2^29 in
    // magnitude (lanes 1..3); NaN fails both.
    Interp tested = _mm_move_ss(_mm_andnot_ps(SIGN_BITS, m), q);
    if (_mm_movemask_ps(_mm_cmplt_ps(tested, POINT_LIMITS)) != 0xF) [[unlikely]] {
        if (!(_mm_cvtss_f32(q) < 0.0f)) return previous;
        // Some value is not below 2^29 in magnitude.
        alignas(16) float f[4];
        _mm_store_ps(f, m);
        if (!fits_i32(f[1]) || !fits_i32(f[2]) || !fits_i32(f[3])) return previous;
        wide = true;
    }
    return _mm_cvttps_epi32(m);
}

// The running values of a span. S and T share one register, one's low 24
// bits in bits 40..63, the other's in bits 0..23. Only bits 16..23 of each
// are sampled and carries only run upward, so 24 bits of each are exact;
// the upper one's carry leaves the register, the lower one's lands in bits
// 24..39, which cannot fill within one span (a span restarts the register
// and has at most 320 pixels). Light has 8 fraction bits, kept whole. All
// wrap on purpose.
//
// The texel index (T << 8) + S comes out of that register by shifts and
// masks with S above (`Pext` false), or with T above by one parallel bit
// extract, where the processor has a fast one (`Pext` true).
struct Runner {
    uint64_t st;
    uint32_t l;
    uint64_t dst;
    uint32_t dl;
};
// The bit-extract way writes a runner as two 16-byte halves: (st, l) and
// (dst, dl), each made from a vector of lanes (·, S, T, light).
static_assert(offsetof(Runner, l) == 8 && offsetof(Runner, dst) == 16 && offsetof(Runner, dl) == 24 &&
              sizeof(Runner) == 32);

template <bool Pext>
inline uint64_t pack_st(uint32_t s, uint32_t t) {
    if constexpr (Pext) return uint64_t(t) << 40 | (s & 0xFFFFFFu);
    return uint64_t(s) << 40 | (t & 0xFFFFFFu);
}

// Bits 16..23 (S) and 56..63 (T) of the register, side by side.
constexpr uint64_t PEXT_TEXEL = 0xFF00000000FF0000u;

template <bool Pext>
inline uint64_t texel_index(uint64_t st) {
    if constexpr (Pext) {
        uint64_t index;
        asm("pext %2, %1, %0" : "=r"(index) : "r"(st), "r"(PEXT_TEXEL));
        return index;
    }
    return ((st >> 8) & 0xFF00u) | (st >> 56);
}

// Lanes 1, 2, 3 of a vector as S, T and light.
struct Lanes {
    int32_t s, t, l;
};
inline Lanes lanes(__m128i v) {
    uint64_t low = uint64_t(_mm_cvtsi128_si64(v));
    uint64_t high = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    return {int32_t(low >> 32), int32_t(uint32_t(high)), int32_t(high >> 32)};
}

// Lanes (·, S, T, light) as the half of a runner: S's low 24 bits in
// dword 0, T in bits 8..31 of dword 1 (bits 40..63 of the pair), light
// with 8 fraction bits (an arithmetic shift) in dword 2.
[[FAST_TARGET]] inline __m128i runner_half(__m128i v) {
    __m128i x = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 2, 1));
    x = _mm_sllv_epi32(x, _mm_setr_epi32(0, 8, 0, 0));
    x = _mm_srav_epi32(x, _mm_setr_epi32(0, 0, 8, 0));
    return _mm_and_si128(x, _mm_setr_epi32(0xFFFFFF, -1, -1, -1));
}

// A runner at the point p with the steps of the lanes d, both halves in
// one vector.
[[FAST_TARGET]] inline void runner_at(Runner& r, Point p, __m128i d) {
    __m256i x = _mm256_shuffle_epi32(_mm256_set_m128i(d, p), _MM_SHUFFLE(3, 3, 2, 1));
    x = _mm256_sllv_epi32(x, _mm256_setr_epi32(0, 8, 0, 0, 0, 8, 0, 0));
    x = _mm256_srav_epi32(x, _mm256_setr_epi32(0, 0, 8, 0, 0, 0, 8, 0));
    x = _mm256_and_si256(x, _mm256_setr_epi32(0xFFFFFF, -1, -1, -1, 0xFFFFFF, -1, -1, -1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(&r), x);
}

[[FAST_TARGET]] inline void start_at_fast(Runner& r, Point p) {
    __m128i x = runner_half(p);
    r.st = uint64_t(_mm_cvtsi128_si64(x));
    r.l = uint32_t(_mm_extract_epi32(x, 2));
}

[[FAST_TARGET]] inline void steps_fast(Runner& r, __m128i d) {
    __m128i x = runner_half(d);
    r.dst = uint64_t(_mm_cvtsi128_si64(x));
    r.dl = uint32_t(_mm_extract_epi32(x, 2));
}

template <bool Pext>
inline void start_at(Runner& r, Point p) {
    if constexpr (Pext) {
        start_at_fast(r, p);
        return;
    }
    Lanes v = lanes(p);
    r.st = pack_st<Pext>(uint32_t(v.s), uint32_t(v.t));
    r.l = uint32_t(v.l >> 8);
}

template <bool Pext>
inline void set_steps(Runner& r, Lanes d) {
    r.dst = pack_st<Pext>(uint32_t(d.s), uint32_t(d.t));
    r.dl = uint32_t(d.l);
}

// Steps of a short segment of n pixels: trunc((end − start) × 1/n), the
// difference taken in 64 bits and converted to float. For narrow points
// the difference fits 32 bits and its conversion is the same.
template <bool Pext>
inline void short_steps(Runner& r, Point p, Point e, uint32_t n, bool wide) {
    float inv = reciprocal(n);
    if (!wide) {
        __m128i steps = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(e, p)), splat(inv)));
        if constexpr (Pext) {
            steps_fast(r, steps);
        } else {
            Lanes d = lanes(steps);
            set_steps<Pext>(r, {d.s, d.t, d.l >> 8});
        }
        return;
    }
    Lanes a = lanes(p), b = lanes(e);
    r.dst = pack_st<Pext>(uint32_t(int64_t(float(int64_t(b.s) - a.s) * inv)),
                          uint32_t(int64_t(float(int64_t(b.t) - a.t) * inv)));
    r.dl = uint32_t(int64_t(float(int64_t(b.l) - a.l) * inv) >> 8);
}

// Steps of a full segment: (end − start) >> 4, light >> 12 (arithmetic
// shifts of the 64-bit differences; narrow differences fit 32 bits).
template <bool Pext>
inline void full_steps(Runner& r, Point p, Point e, bool wide) {
    if (!wide) {
        __m128i steps = _mm_srai_epi32(_mm_sub_epi32(e, p), 4);
        if constexpr (Pext) {
            steps_fast(r, steps);
        } else {
            Lanes d = lanes(steps);
            set_steps<Pext>(r, {d.s, d.t, d.l >> 8});
        }
        return;
    }
    Lanes a = lanes(p), b = lanes(e);
    r.dst = pack_st<Pext>(uint32_t((int64_t(b.s) - a.s) >> 4), uint32_t((int64_t(b.t) - a.t) >> 4));
    r.dl = uint32_t((int64_t(b.l) - a.l) >> 12);
}

// `count` pixels from dst. The light level of a pixel is the integer part
// of l, saturated at 0 and 255 instead of wrapping; a segment whose levels
// all lie inside (the usual case) skips the saturation.
template <bool Pext>
[[gnu::always_inline]] inline void draw_pixels(uint32_t* dst, uint32_t count, Runner& run,
                                               const uint8_t* image, const uint32_t* shade) {
    uint64_t st = run.st;
    uint32_t l = run.l;
    const uint64_t dst_step = run.dst;
    const uint32_t dl = run.dl;
    int64_t l_last = int64_t(int32_t(l)) + int64_t(int32_t(dl)) * (count - 1);
    bool inside = int32_t(l) >= 0 && int32_t(l) <= 0xFFFF && l_last >= 0 && l_last <= 0xFFFF;
    if (inside) [[likely]] {
#pragma GCC unroll 16
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t texel = image[texel_index<Pext>(st)];
            dst[i] = shade[(l & 0xFF00u) | texel];
            st += dst_step;
            l += dl;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t texel = image[texel_index<Pext>(st)];
            uint32_t level = uint32_t(std::clamp(int32_t(l) >> 8, 0, 255));
            dst[i] = shade[(level << 8) | texel];
            st += dst_step;
            l += dl;
        }
    }
    run.st = st;
    run.l = l;
}

// A span of n = r + 16 × B pixels has r = n mod 16 leading pixels and B
// segments of 16: 21 segments and 22 points at most across the view.
constexpr uint32_t MAX_POINTS = FRAME_WIDTH / 16 + 2;

// One row's span, set up ready to draw its first segment.
struct Span {
    uint32_t* dst;
    uint32_t n;  // pixels
    bool wide;
    bool partial;      // some of its pixels are covered already
    int32_t row, x;    // where dst lies
    uint64_t covered;  // of a partial span: its pixels covered before it
    Runner run;        // at the span's start, with the first segment's steps
    Interp q1;         // the interpolants at the first segment's end
    Point p1;          // the point there
};

// The span of n pixels from dst whose first pixel has the interpolants q:
// its first two points (the span's start and the first segment's end) and
// the first segment's steps.
template <bool Pext>
[[gnu::always_inline]] inline void set_up_span(Span& span, uint32_t* dst, uint32_t n, Interp q,
                                               const Gradients& gr) {
    bool wide = false;
    Point p0 = perspective_point(q, _mm_setzero_si128(), wide);
    uint32_t r = n & 15u;
    Interp q1 = add(q, r != 0 ? times(gr.g, float(r)) : gr.g16);
    Point p1 = perspective_point(q1, p0, wide);
    span.dst = dst;
    span.n = n;
    bool packed = false;
    if constexpr (Pext) {
        if (!wide) {
            // The steps of short_steps and full_steps, and the start point,
            // packed at once.
            __m128i d = _mm_sub_epi32(p1, p0);
            d = r != 0 ? _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(d), splat(reciprocal(r))))
                       : _mm_srai_epi32(d, 4);
            runner_at(span.run, p0, d);
            packed = true;
        }
    }
    if (!packed) {
        Runner run;
        start_at<Pext>(run, p0);
        if (r != 0) {
            short_steps<Pext>(run, p0, p1, r, wide);
        } else {
            full_steps<Pext>(run, p0, p1, wide);
        }
        span.run = run;
    }
    // What the later segments need, for spans that have any.
    if (n > 16) {
        span.wide = wide;
        span.q1 = q1;
        span.p1 = p1;
    }
}

// Lanes of a blend mask for four pixels, one per bit of a nibble: all ones
// where the pixel is covered and keeps what the frame holds.
constexpr auto KEEP_MASKS = [] {
    std::array<std::array<uint32_t, 4>, 16> m{};
    for (uint32_t i = 0; i < 16; ++i) {
        for (uint32_t k = 0; k < 4; ++k) m[i][k] = (i >> k & 1u) ? ~0u : 0u;
    }
    return m;
}();

// Pixels [0, n) of `drawn` go to `dst` where the bit of `covered` (pixel 0
// in bit 0) is clear; n ≤ 64.
inline void merge_open(uint32_t* dst, const uint32_t* drawn, uint32_t n, uint64_t covered) {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4, covered >>= 4) {
        __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(KEEP_MASKS[covered & 15u].data()));
        __m128i* at = reinterpret_cast<__m128i*>(dst + i);
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drawn + i));
        _mm_storeu_si128(at,
                         _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(at)), _mm_andnot_si128(keep, d)));
    }
    for (; i < n; ++i, covered >>= 1) {
        if ((covered & 1u) == 0) dst[i] = drawn[i];
    }
}

// `count` pixels of a segment (count ≤ 16), of which those whose bits are
// set in `covered` (pixel 0 in bit 0) keep what the frame holds: a segment
// wholly covered only moves the running values on as its pixels would, one
// partly covered is drawn into a scratch row and its open pixels copied.
template <bool Pext, bool Masked>
[[gnu::always_inline]] inline void draw_segment(uint32_t* dst, uint32_t count, Runner& run,
                                                const engine::FillContext& c, uint64_t covered) {
    if constexpr (Masked) {
        uint64_t all = low_bits(int32_t(count));
        covered &= all;
        if (covered == all) {
            run.st += uint64_t(count) * run.dst;
            run.l += count * run.dl;
            return;
        }
        if (covered != 0) {
            uint32_t drawn[16];
            draw_pixels<Pext>(drawn, count, run, c.image, c.shade);
            merge_open(dst, drawn, count, covered);
            return;
        }
    }
    draw_pixels<Pext>(dst, count, run, c.image, c.shade);
}

// The rest of a span of more than 16 pixels after its first segment: its
// points from the first segment's end on (the interpolants advance by G_q
// per segment), all computed before any pixel, then the full segments, the
// first of them from its own point when a short segment came first, the
// later ones going on from where the previous one ended. A masked span
// brings its bits in `covered`, or, `FromRow`, finds each segment's bits in
// its row of the coverage.
template <bool Pext, bool Masked = false, bool FromRow = false>
[[gnu::always_inline]] inline void draw_long_span_body(const Span& span, Interp g16,
                                                       const engine::FillContext& c, uint64_t covered = 0) {
    uint32_t r = span.n & 15u;
    uint32_t segments = (span.n >> 4) + (r != 0);
    bool wide = span.wide;
    Runner run = span.run;
    Point points[MAX_POINTS];
    points[1] = span.p1;
    Interp q = span.q1;
    for (uint32_t k = 2; k <= segments; ++k) {
        q = add(q, g16);
        points[k] = perspective_point(q, points[k - 1], wide);
    }
    uint32_t* dst = span.dst;
    uint32_t first = r != 0 ? r : 16;
    const uint64_t* row_bits = FromRow ? coverage.rows[span.row] : nullptr;
    if constexpr (FromRow) covered = bits_from(row_bits, span.x);
    draw_segment<Pext, Masked>(dst, first, run, c, covered);
    dst += first;
    covered >>= first;
    if (r != 0) start_at<Pext>(run, points[1]);
    for (uint32_t k = 1; k < segments; ++k) {
        full_steps<Pext>(run, points[k], points[k + 1], wide);
        if constexpr (FromRow) covered = bits_from(row_bits, span.x + int32_t(dst - span.dst));
        draw_segment<Pext, Masked>(dst, 16, run, c, covered);
        dst += 16;
        covered >>= 16;
    }
}

template <bool Pext>
[[gnu::noinline]] void draw_long_span(const Span& span, Interp g16, const engine::FillContext& c) {
    draw_long_span_body<false>(span, g16, c);
}
template <>
[[FAST_ENTRY]] void draw_long_span<true>(const Span& span, Interp g16, const engine::FillContext& c) {
    draw_long_span_body<true>(span, g16, c);
}

// The short segment from the span's start point, then the full segments.
template <bool Pext>
[[gnu::always_inline]] inline void draw_span(const Span& span, Interp g16, const engine::FillContext& c) {
    if (span.n <= 16) {
        Runner run = span.run;
        draw_pixels<Pext>(span.dst, span.n, run, c.image, c.shade);
    } else {
        draw_long_span<Pext>(span, g16, c);
    }
}

// A span some of whose pixels are covered, drawn segment by segment as its
// bits say. One of up to 64 pixels brings the bits it found (`covered`); a
// longer one, whose row is marked only now, finds them in its row.
template <bool Pext>
[[gnu::always_inline]] inline void draw_partial_span_body(const Span& span, Interp g16,
                                                          const engine::FillContext& c) {
    if (span.n <= 16) {
        Runner run = span.run;
        draw_segment<Pext, true>(span.dst, span.n, run, c, span.covered);
        pixels_filled += span.n - uint32_t(std::popcount(span.covered));
        return;
    }
    if (span.n <= 64) {
        draw_long_span_body<Pext, true>(span, g16, c, span.covered);
        pixels_filled += span.n - uint32_t(std::popcount(span.covered));
        return;
    }
    draw_long_span_body<Pext, true, true>(span, g16, c);
    uint32_t hidden = 0;
    const uint64_t* r = coverage.rows[span.row];
    for (uint32_t i = 0; i < span.n; i += 64) {
        uint32_t part = std::min(span.n - i, 64u);
        hidden += uint32_t(std::popcount(bits_from(r, span.x + int32_t(i)) & low_bits(int32_t(part))));
    }
    cover(span.row, span.x, span.x + int32_t(span.n));
    pixels_filled += span.n - hidden;
}

template <bool Pext>
[[gnu::noinline]] void draw_partial_span(const Span& span, Interp g16, const engine::FillContext& c) {
    draw_partial_span_body<false>(span, g16, c);
}
template <>
[[FAST_ENTRY]] void draw_partial_span<true>(const Span& span, Interp g16, const engine::FillContext& c) {
    draw_partial_span_body<true>(span, g16, c);
}

// Rows first .. last − 1 of one part, as the flat filler steps them (row k
// with the edges at y = k + 1). The interpolants of a row come afresh from
// the left edge's start values and the row counter; `counter` is 1.0 at the
// row where `left` became the left edge. Every row's span is set up before
// the first is drawn: the divides of many rows overlap, and no mispredicted
// end of a span's pixels throws away the next row's set-up.
template <bool Pext, bool Covered>
[[gnu::always_inline]] inline void fill_rows_body(Edge& left, Edge& right, float& counter, int32_t first,
                                                  int32_t last, const Gradients& gr,
                                                  const engine::FillContext& c) {
    const FillView& v = fill_view;
    int32_t begin = std::clamp(v.row0, first, last);
    int32_t end = std::clamp(v.row1, begin, last);
    float lx = left.x, rx = right.x, row_counter = counter;
    if (begin > first) {
        float skipped = float(int64_t(begin) - first);
        lx += left.dxdy * skipped;
        rx += right.dxdy * skipped;
        row_counter += skipped;
    }
    Span spans[FRAME_HEIGHT];
    uint32_t count = 0;
    uint64_t filled = 0;
    for (int32_t k = begin; k < end; ++k) {
        lx += left.dxdy;
        rx += right.dxdy;
        int32_t xl = trunc_i32(lx);
        int32_t xr = trunc_i32(rx);
        // Pixel (c, k) takes its values from the point (c + 1, k + 1).
        float pre = float(xl) - lx + 1.0f;
        float counter_k = row_counter;
        row_counter += 1.0f;
        int32_t x0 = std::max(xl, v.col0);
        int32_t x1 = std::min(xr, v.col1);
        if (x1 <= x0) continue;
        uint32_t n = uint32_t(x1 - x0);
        uint64_t covered = 0;
        bool partial = false;
        if constexpr (Covered) {
            // No other span of this part lies in row k: the span is marked
            // now, except a long partial one, marked once it is drawn.
            if (n <= 64) [[likely]] {
                covered = n <= CLAIM_BYTES_MAX ? claim_bytes(k, x0, n) : claim_span(k, x0, n);
                if (covered == low_bits(int32_t(n))) continue;
                partial = covered != 0;
            } else {
                SpanCover now = span_cover(k, x0, x1);
                if (now == SpanCover::HIDDEN) continue;
                partial = now == SpanCover::PARTIAL;
                if (!partial) cover(k, x0, x1);
            }
        }
        Interp q = add(add(left.q_start, times(left.dqdy, counter_k)), times(gr.g, pre));
        if (xl < v.col0) q = add(q, times(gr.g, float(int64_t(v.col0) - xl)));
        Span& span = spans[count++];
        set_up_span<Pext>(span, c.frame + k * FRAME_WIDTH + x0, n, q, gr);
        if constexpr (Covered) {
            span.partial = partial;
            if (partial) {
                span.row = k;
                span.x = x0;
                span.covered = covered;
            }
        }
        if (!partial) filled += n;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (Covered && spans[i].partial) {
            draw_partial_span<Pext>(spans[i], gr.g16, c);
        } else {
            draw_span<Pext>(spans[i], gr.g16, c);
        }
    }
    pixels_filled += filled;
    if (last > end) {
        float rest = float(int64_t(last) - end);
        lx += left.dxdy * rest;
        rx += right.dxdy * rest;
        row_counter += rest;
    }
    left.x = lx;
    right.x = rx;
    counter = row_counter;
}

template <bool Pext, bool Covered>
[[gnu::noinline]] void fill_rows(Edge& left, Edge& right, float& counter, int32_t first, int32_t last,
                                 const Gradients& gr, const engine::FillContext& c) {
    fill_rows_body<false, Covered>(left, right, counter, first, last, gr, c);
}
template <>
[[FAST_ENTRY]] void fill_rows<true, false>(Edge& left, Edge& right, float& counter, int32_t first,
                                           int32_t last, const Gradients& gr, const engine::FillContext& c) {
    fill_rows_body<true, false>(left, right, counter, first, last, gr, c);
}
template <>
[[FAST_ENTRY]] void fill_rows<true, true>(Edge& left, Edge& right, float& counter, int32_t first,
                                          int32_t last, const Gradients& gr, const engine::FillContext& c) {
    fill_rows_body<true, true>(left, right, counter, first, last, gr, c);
}

template <bool Pext, bool Covered>
void fill_triangle(const TriangleRows& t, const engine::FillContext& context) {
    Edge longe = edge_at(*t.v0, *t.v2, t.y0, context);
    float long_counter = 1.0f;
    bool upper = t.y1 > t.y0;
    bool lower = t.y2 > t.y1;
    Edge upper_edge{}, lower_edge{};
    if (upper) upper_edge = edge_at(*t.v0, *t.v1, t.y0, context);
    if (lower) lower_edge = edge_at(*t.v1, *t.v2, t.y1, context);

    // The horizontal gradients come once from the upper part's edges, or
    // from the lower part's when the upper part is empty.
    bool upper_short_left = upper && upper_edge.dxdy - longe.dxdy < 0.0f;
    bool lower_long_left = lower && lower_edge.dxdy < longe.dxdy;
    Gradients gr;
    if (upper) {
        gr = upper_short_left ? gradients(upper_edge, longe) : gradients(longe, upper_edge);
    } else {
        gr = lower_long_left ? gradients(longe, lower_edge) : gradients(lower_edge, longe);
    }

    if (upper) {
        if (upper_short_left) {
            float counter = 1.0f;
            fill_rows<Pext, Covered>(upper_edge, longe, counter, t.y0, t.y1, gr, context);
        } else {
            fill_rows<Pext, Covered>(longe, upper_edge, long_counter, t.y0, t.y1, gr, context);
        }
    }
    if (lower) {
        // A long edge that stays on the left keeps its start values and
        // row counter from the upper part.
        if (lower_long_left) {
            if (upper_short_left) {
                // Only degenerate input turns the long edge from right to left.
                longe.q_start =
                    add(interpolants(*t.v0, context), times(longe.dqdy, float(t.y1) - t.v0->view_y));
                long_counter = 1.0f;
            }
            fill_rows<Pext, Covered>(longe, lower_edge, long_counter, t.y1, t.y2, gr, context);
        } else {
            float counter = 1.0f;
            fill_rows<Pext, Covered>(lower_edge, longe, counter, t.y1, t.y2, gr, context);
        }
    }
}

// A parallel bit extract of one cycle or so: BMI2, except on AMD processors
// before family 19h, which run it in microcode.
bool fast_pext() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi") ||
        !__builtin_cpu_supports("bmi2") || !__builtin_cpu_supports("popcnt")) {
        return false;
    }
    if (!__builtin_cpu_is("amd")) return true;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    unsigned family = ((eax >> 8) & 0xF) + ((eax >> 20) & 0xFF);
    return family >= 0x19;
}

const bool has_fast_pext = fast_pext();
bool use_pext = has_fast_pext;

}  // namespace

bool textured_filler_uses_pext() { return use_pext; }
void set_textured_filler_pext(bool on) { use_pext = on && has_fast_pext; }

void fill_textured_triangle(const engine::Vertex& a, const engine::Vertex& b, const engine::Vertex& c,
                            const engine::FillContext& context) {
    TriangleRows t;
    if (!triangle_rows(a, b, c, t)) return;
    if (coverage.on) {
        // A triangle under pixels that are all covered already would only
        // walk its rows and find each of them hidden.
        PixelRect r;
        if (triangle_bounds(t, r) && rect_covered(r.row0, r.row1, r.col0, r.col1)) return;
        if (use_pext) {
            fill_triangle<true, true>(t, context);
        } else {
            fill_triangle<false, true>(t, context);
        }
    } else if (use_pext) {
        fill_triangle<true, false>(t, context);
    } else {
        fill_triangle<false, false>(t, context);
    }
}

}  // namespace raster
