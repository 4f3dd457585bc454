// The software mixer: voice arithmetic, the three channel mixers, the output
// routines, the scheduler, and the mixer's driver operations.
//
// Positions are device addresses in frames with a 32-bit fraction; steps
// are 16.16 frames per output frame. The 8-bit forms interpolate and scale
// through volume_table and sum into 32-bit entries; the 16-bit form
// multiplies, with 64-frame volume ramps wherever a volume changes.
#include "sound/mixer.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/irq.h"
#include "platform/memory.h"
#include "sound/replay.h"
#include "sound/sb_driver.h"
#include "sound/timer.h"

namespace sound {

namespace {

constexpr int32_t FRACTION_ONE_16 = 65'536;

// The frames of a sample at a device address: a byte for 8-bit data, the
// word at twice the address for 16-bit data in 16-bit output.
inline int32_t frame8(const uint8_t* module, uint32_t address) { return int8_t(module[address]); }
inline int32_t frame16(const uint8_t* module, uint32_t address) {
    return int16_t(read_u16(module + 2 * size_t(address)));
}

inline uint64_t position_of(const ChannelState& c) { return uint64_t(c.mix_position) << 32 | c.mix_fraction; }
inline void set_position(ChannelState& c, uint64_t p) {
    c.mix_position = uint32_t(p >> 32);
    c.mix_fraction = uint32_t(p);
}

// 8-bit stereo pan law: the louder side at full volume, the other falling
// linearly to 0 at the edge. A panning envelope's top value 256 counts as 255.
void pan8(const ChannelState& c, uint32_t& left, uint32_t& right) {
    uint32_t v = std::min(c.final_volume, MAX_FINAL_VOLUME);
    uint32_t p = std::min(c.final_panning, 255u);
    if (p < 128) {
        left = v;
        right = (v * p) >> 7;
    } else {
        right = v;
        left = (v * (255 - p)) >> 7;
    }
}

template <bool Stereo>
void mix8(SbMemory& m, ChannelState& c, const uint8_t* module, uint32_t frames) {
    if (!(c.voice_flags & (VOICE_PLAYING | VOICE_START))) return;
    c.mix_step = c.pitch_step;
    if (c.voice_flags & VOICE_START) voice_start(c);
    if (c.mix_direction == MIX_ENDED) return;

    uint32_t volume = std::min(c.final_volume, MAX_FINAL_VOLUME);
    const int8_t* scale_left;
    const int8_t* scale_right = nullptr;
    if constexpr (Stereo) {
        pan8(c, c.left_volume, c.right_volume);
        scale_left = m.m8.volume_table[c.left_volume >> 3];
        scale_right = m.m8.volume_table[c.right_volume >> 3];
    } else {
        scale_left = m.m8.volume_table[volume >> 3];
    }
    const auto& weights = m.m8.volume_table;
    uint32_t* out = m.m8.mix_buffer;
    uint32_t remaining = std::min(frames, MAX_TICK_FRAMES);
    while (remaining > 0) {
        VoiceRun run = voice_run_length(c, remaining);
        if (volume == 0) {
            voice_skip(c, run.frames, run.step);
            out += run.frames;
            continue;
        }
        uint64_t p = position_of(c);
        const uint64_t step = uint64_t(int64_t(run.step)) << 16;
        for (uint32_t k = 0; k < run.frames; ++k) {
            uint32_t at = uint32_t(p >> 32);
            uint32_t w = uint32_t(p >> 27) & 31;  // the top 5 bits of the fraction
            int32_t s = weights[w][uint8_t(module[at + 1])] + weights[32 - w][uint8_t(module[at])];
            if constexpr (Stereo) {
                *out++ += uint32_t(int32_t(scale_left[uint8_t(s)])) +
                          (uint32_t(int32_t(scale_right[uint8_t(s)])) << 16);
            } else {
                *out++ += uint32_t(int32_t(scale_left[uint8_t(s)]));
            }
            p += step;
        }
        set_position(c, p);
    }
}

// Volumes of the 16-bit form in 1/64 steps, falling by `fall` per frame.
struct Gain {
    int32_t left64, right64;
    int32_t fall_left, fall_right;
    uint32_t ramp_frames;  // frames still ramping; then the volumes hold
};

// The interpolated value of a voice at position `p`, a device address with
// a `FractionBits` fraction below it: 16 bits for 8-bit data, 15 for 16-bit.
// One load takes the frame and the one after it.
template <bool Wide>
inline int32_t value_at(const uint8_t* module, uint64_t p) {
    constexpr uint32_t FRACTION_BITS = Wide ? 15 : 16;
    const uint32_t at = uint32_t(p >> FRACTION_BITS);
    const int32_t f = int32_t(uint32_t(p) & ((1u << FRACTION_BITS) - 1));
    if constexpr (Wide) {
        const uint8_t* q = module + 2 * size_t(at);
        const uint32_t pair = uint32_t(q[0] | q[1] << 8) | uint32_t(q[2] | q[3] << 8) << 16;
        const int32_t cur = int16_t(uint16_t(pair)), next = int16_t(uint16_t(pair >> 16));
        return cur + (((next - cur) * f) >> 15);
    } else {
        const uint8_t* q = module + at;
        const int32_t cur = int8_t(q[0]), next = int8_t(q[1]);
        return cur * 256 + (((next - cur) * f) >> 8);
    }
}

// How the frames of a held run go through a vector loop in groups of LANES:
// the sample layout's constants, the whole groups the loop may take (none
// when a pair would lie below the lowest 16 bytes the windows may reach, or
// the step is too large), and whether each half of a group (`windowed`) or
// the whole group (`narrow`) reads its pairs from one 16-byte window.
template <bool Wide, uint32_t LANES>
struct HeldGroups {
    static constexpr uint32_t FRACTION_BITS = Wide ? 15 : 16;
    static constexpr int32_t FRACTION_MASK = (1 << FRACTION_BITS) - 1;
    static constexpr int32_t FRAME_BYTES = Wide ? 2 : 1;
    // The last byte a frame's pair needs, from the frame's first byte.
    static constexpr int32_t PAIR_END = Wide ? 3 : 1;
    // The most frames a half of the group may span for its pairs to fit in
    // its window.
    static constexpr int64_t HALF_SPAN = Wide ? 6 : 14;

    // Shuffle indices from a pair's first byte in its window: 8-bit data
    // fills the top two bytes (frame, next) as a gather from two bytes
    // lower would, 16-bit data the whole dword.
    static constexpr int32_t SPREAD = Wide ? 0x0101'0101 : 0x0101'0000;
    static constexpr int32_t ORDER = Wide ? 0x0302'0100 : 0x0100'8080;

    // Where the 16-byte window of frames first..last of a group begins, in
    // bytes from the group's first frame: it ends at the last byte their
    // pairs read.
    static int32_t window_from(int32_t fraction, int32_t step, int32_t first, int32_t last) {
        const int32_t top = std::max(fraction + first * step, fraction + last * step) >> FRACTION_BITS;
        return top * FRAME_BYTES + PAIR_END - 15;
    }

    uint32_t count = 0;
    bool windowed = false;
    bool narrow = false;

    HeldGroups(uint64_t position, uint64_t step, uint32_t n) {
        const int64_t s = int64_t(step);
        const int64_t size = s < 0 ? -s : s;
        const uint32_t whole = n & ~(LANES - 1);
        if (whole == 0 || size >= (int64_t(1) << 27)) return;
        const uint64_t last = position + uint64_t(whole - 1) * step;
        if (std::min(position, last) >> FRACTION_BITS < 16) return;
        count = whole;
        windowed = 3 * size + FRACTION_MASK < (HALF_SPAN + 1) << FRACTION_BITS;
        narrow = int64_t(LANES - 1) * size + FRACTION_MASK < (HALF_SPAN + 1) << FRACTION_BITS;
    }
};

// The held-volume frames of a run eight at a time with AVX2, lane by lane
// the arithmetic of the plain loop. Each lane takes its frame and the one
// after it as one dword: for steps up to a few frames from two 16-byte
// windows, one per half of the group (one for both halves at slow steps),
// that end at the last byte the half reads (a byte shuffle picks the dwords
// out of them); for larger steps by a gather. Nothing past what the plain loop reads is touched; below it,
// the windows reach at most 15 bytes under the lowest frame of the run (a sample's header lies there), and
// runs that start lower are left to the plain loop. Mixes whole groups of eight of the `n` frames and returns
// how many.
template <bool Wide>
[[gnu::target("avx2")]] uint32_t held_avx2(const uint8_t* module, uint64_t& position, uint64_t step,
                                           uint32_t n, int32_t left, int32_t right, int32_t (*out)[2]) {
    using Groups = HeldGroups<Wide, 8>;
    constexpr uint32_t FRACTION_BITS = Groups::FRACTION_BITS;
    constexpr int32_t FRACTION_MASK = Groups::FRACTION_MASK;
    constexpr int32_t FRAME_BYTES = Groups::FRAME_BYTES;
    const Groups groups(position, step, n);
    const uint32_t count = groups.count;
    if (count == 0) return 0;
    const int64_t s = int64_t(step);
    const bool windowed = groups.windowed, narrow = groups.narrow;

    const __m256i steps =
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int32_t(s)));
    const __m256i mask = _mm256_set1_epi32(FRACTION_MASK);
    const __m256i gain_left = _mm256_set1_epi32(left), gain_right = _mm256_set1_epi32(right);
    const __m256i spread = _mm256_set1_epi32(Groups::SPREAD);
    const __m256i order = _mm256_set1_epi32(Groups::ORDER);
    uint64_t p = position;  // a local: the stores to `out` cannot touch it
    for (uint32_t done = 0; done < count; done += 8) {
        const uint32_t at = uint32_t(p >> FRACTION_BITS);
        const int32_t fraction = int32_t(uint32_t(p)) & FRACTION_MASK;
        const __m256i rel = _mm256_add_epi32(_mm256_set1_epi32(fraction), steps);
        const __m256i whole = _mm256_srai_epi32(rel, FRACTION_BITS);
        const __m256i f = _mm256_and_si256(rel, mask);
        const uint8_t* frame = module + size_t(at) * FRAME_BYTES;
        __m256i pair;
        if (narrow) {
            const int32_t from = Groups::window_from(fraction, int32_t(s), 0, 7);
            const __m256i window =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + from)));
            const __m256i first =
                _mm256_sub_epi32(Wide ? _mm256_slli_epi32(whole, 1) : whole, _mm256_set1_epi32(from));
            pair = _mm256_shuffle_epi8(window, _mm256_add_epi32(_mm256_mullo_epi32(first, spread), order));
        } else if (windowed) {
            const int32_t s32 = int32_t(s);
            const int32_t from0 = Groups::window_from(fraction, s32, 0, 3),
                          from1 = Groups::window_from(fraction, s32, 4, 7);
            const __m256i window = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + from0))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + from1)), 1);
            const __m256i first =
                _mm256_sub_epi32(Wide ? _mm256_slli_epi32(whole, 1) : whole,
                                 _mm256_set_m128i(_mm_set1_epi32(from1), _mm_set1_epi32(from0)));
            pair = _mm256_shuffle_epi8(window, _mm256_add_epi32(_mm256_mullo_epi32(first, spread), order));
        } else if constexpr (Wide) {
            pair =
                _mm256_i32gather_epi32(reinterpret_cast<const int*>(frame), _mm256_slli_epi32(whole, 1), 1);
        } else {
            pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(frame - 2), whole, 1);
        }
        __m256i value;
        if constexpr (Wide) {
            const __m256i cur = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
            const __m256i next = _mm256_srai_epi32(pair, 16);
            value = _mm256_add_epi32(
                cur, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(next, cur), f), 15));
        } else {
            const __m256i cur = _mm256_srai_epi32(_mm256_slli_epi32(pair, 8), 24);
            const __m256i next = _mm256_srai_epi32(pair, 24);
            value =
                _mm256_add_epi32(_mm256_slli_epi32(cur, 8),
                                 _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(next, cur), f), 8));
        }
        const __m256i l = _mm256_mullo_epi32(value, gain_left), r = _mm256_mullo_epi32(value, gain_right);
        const __m256i lo = _mm256_unpacklo_epi32(l, r), hi = _mm256_unpackhi_epi32(l, r);
        auto* q = reinterpret_cast<__m256i*>(out[done]);
        _mm256_storeu_si256(q,
                            _mm256_add_epi32(_mm256_loadu_si256(q), _mm256_permute2x128_si256(lo, hi, 0x20)));
        _mm256_storeu_si256(
            q + 1, _mm256_add_epi32(_mm256_loadu_si256(q + 1), _mm256_permute2x128_si256(lo, hi, 0x31)));
        p += 8 * step;
    }
    position = p;
    return count;
}

// The same sixteen frames at a time with AVX-512, four frames to each
// 128-bit lane and its window. (GCC 12 takes the intrinsics' undefined
// starting values for uninitialised ones.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <bool Wide>
[[gnu::target("avx512f,avx512bw")]] uint32_t held_avx512(const uint8_t* module, uint64_t& position,
                                                         uint64_t step, uint32_t n, int32_t left,
                                                         int32_t right, int32_t (*out)[2]) {
    using Groups = HeldGroups<Wide, 16>;
    constexpr uint32_t FRACTION_BITS = Groups::FRACTION_BITS;
    constexpr int32_t FRACTION_MASK = Groups::FRACTION_MASK;
    constexpr int32_t FRAME_BYTES = Groups::FRAME_BYTES;
    const Groups groups(position, step, n);
    const uint32_t count = groups.count;
    if (count == 0) return 0;
    const int64_t s = int64_t(step);
    const bool windowed = groups.windowed, narrow = groups.narrow;

    const __m512i steps =
        _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm512_set1_epi32(int32_t(s)));
    const __m512i mask = _mm512_set1_epi32(FRACTION_MASK);
    const __m512i gain_left = _mm512_set1_epi32(left), gain_right = _mm512_set1_epi32(right);
    const __m512i spread = _mm512_set1_epi32(Groups::SPREAD);
    const __m512i order = _mm512_set1_epi32(Groups::ORDER);
    // Frames 0-7 and 8-15 from the lanes of the unpacked halves, in qwords.
    const __m512i first_eight = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i second_eight = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    uint64_t p = position;
    for (uint32_t done = 0; done < count; done += 16) {
        const uint32_t at = uint32_t(p >> FRACTION_BITS);
        const int32_t fraction = int32_t(uint32_t(p)) & FRACTION_MASK;
        const __m512i rel = _mm512_add_epi32(_mm512_set1_epi32(fraction), steps);
        const __m512i whole = _mm512_srai_epi32(rel, FRACTION_BITS);
        const __m512i f = _mm512_and_si512(rel, mask);
        const uint8_t* frame = module + size_t(at) * FRAME_BYTES;
        __m512i pair;
        if (narrow) {
            const int32_t from = Groups::window_from(fraction, int32_t(s), 0, 15);
            const __m512i window =
                _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + from)));
            const __m512i first =
                _mm512_sub_epi32(Wide ? _mm512_slli_epi32(whole, 1) : whole, _mm512_set1_epi32(from));
            pair = _mm512_shuffle_epi8(window, _mm512_add_epi32(_mm512_mullo_epi32(first, spread), order));
        } else if (windowed) {
            const int32_t s32 = int32_t(s);
            int32_t from[4];
            for (int lane = 0; lane < 4; ++lane)
                from[lane] = Groups::window_from(fraction, s32, 4 * lane, 4 * lane + 3);
            auto window_at = [&](int lane) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + from[lane]));
            };
            __m512i window = _mm512_castsi128_si512(window_at(0));
            window = _mm512_inserti32x4(window, window_at(1), 1);
            window = _mm512_inserti32x4(window, window_at(2), 2);
            window = _mm512_inserti32x4(window, window_at(3), 3);
            const __m512i origins =
                _mm512_set_epi32(from[3], from[3], from[3], from[3], from[2], from[2], from[2], from[2],
                                 from[1], from[1], from[1], from[1], from[0], from[0], from[0], from[0]);
            const __m512i first = _mm512_sub_epi32(Wide ? _mm512_slli_epi32(whole, 1) : whole, origins);
            pair = _mm512_shuffle_epi8(window, _mm512_add_epi32(_mm512_mullo_epi32(first, spread), order));
        } else if constexpr (Wide) {
            pair = _mm512_i32gather_epi32(_mm512_slli_epi32(whole, 1), frame, 1);
        } else {
            pair = _mm512_i32gather_epi32(whole, frame - 2, 1);
        }
        __m512i value;
        if constexpr (Wide) {
            const __m512i cur = _mm512_srai_epi32(_mm512_slli_epi32(pair, 16), 16);
            const __m512i next = _mm512_srai_epi32(pair, 16);
            value = _mm512_add_epi32(
                cur, _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(next, cur), f), 15));
        } else {
            const __m512i cur = _mm512_srai_epi32(_mm512_slli_epi32(pair, 8), 24);
            const __m512i next = _mm512_srai_epi32(pair, 24);
            value =
                _mm512_add_epi32(_mm512_slli_epi32(cur, 8),
                                 _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(next, cur), f), 8));
        }
        const __m512i l = _mm512_mullo_epi32(value, gain_left), r = _mm512_mullo_epi32(value, gain_right);
        const __m512i lo = _mm512_unpacklo_epi32(l, r), hi = _mm512_unpackhi_epi32(l, r);
        int32_t* q = out[done];
        _mm512_storeu_si512(
            q, _mm512_add_epi32(_mm512_loadu_si512(q), _mm512_permutex2var_epi64(lo, first_eight, hi)));
        _mm512_storeu_si512(q + 16, _mm512_add_epi32(_mm512_loadu_si512(q + 16),
                                                     _mm512_permutex2var_epi64(lo, second_eight, hi)));
        p += 16 * step;
    }
    position = p;
    return count;
}
#pragma GCC diagnostic pop

MixerLoops best_loops() {
    __builtin_cpu_init();  // this runs among the static initialisers
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return MixerLoops::Avx512;
    if (__builtin_cpu_supports("avx2")) return MixerLoops::Avx2;
    return MixerLoops::Plain;
}
const MixerLoops BEST_LOOPS = best_loops();
MixerLoops loops = BEST_LOOPS;

// Mixes `frames` frames of the voice into `out` at the gain, through the
// loop and end handling. Within a run the position is one number, the
// address above its fraction (16 bits for 8-bit data, 15 for 16-bit data),
// moved by one step a frame; the frames still ramping are mixed first, the
// rest at the held volumes.
template <bool Wide>
void render16(ChannelState& c, const uint8_t* module, int32_t (*out)[2], uint32_t frames, Gain& g) {
    constexpr uint32_t SHIFT = Wide ? 17 : 16;
    constexpr uint32_t FRACTION_BITS = 32 - SHIFT;
    constexpr uint32_t FRACTION_MASK = (1u << FRACTION_BITS) - 1;
    uint32_t remaining = frames;
    while (remaining > 0) {
        const VoiceRun run = voice_run_length(c, remaining);
        // The whole part is arithmetic: a backward step borrows.
        const int64_t step_whole = run.step >> 16;
        const uint32_t step_part = (uint32_t(run.step) & 0xFFFF) >> (SHIFT - 16);
        const uint64_t step = uint64_t(step_whole * (int64_t(1) << FRACTION_BITS)) + step_part;
        uint64_t p = uint64_t(c.mix_position) << FRACTION_BITS | (c.mix_fraction >> SHIFT);
        const uint32_t ramped = std::min(run.frames, g.ramp_frames);
        for (uint32_t k = 0; k < ramped; ++k) {
            const int32_t value = value_at<Wide>(module, p);
            out[k][0] += int32_t((int64_t(value) * g.left64) >> 6);
            out[k][1] += int32_t((int64_t(value) * g.right64) >> 6);
            g.left64 -= g.fall_left;
            g.right64 -= g.fall_right;
            p += step;
        }
        g.ramp_frames -= ramped;
        out += ramped;
        const uint32_t held = run.frames - ramped;
        const int32_t left = g.left64 >> 6, right = g.right64 >> 6;
        uint32_t grouped = 0;
        if (loops == MixerLoops::Avx512) grouped = held_avx512<Wide>(module, p, step, held, left, right, out);
        if (loops >= MixerLoops::Avx2) {
            grouped += held_avx2<Wide>(module, p, step, held - grouped, left, right, out + grouped);
        }
        for (uint32_t k = grouped; k < held; ++k) {
            const int32_t value = value_at<Wide>(module, p);
            out[k][0] += value * left;
            out[k][1] += value * right;
            p += step;
        }
        out += held;
        c.mix_position = uint32_t(p >> FRACTION_BITS);
        c.mix_fraction = (uint32_t(p) & FRACTION_MASK) << SHIFT;
    }
}

void render16(ChannelState& c, const uint8_t* module, int32_t (*out)[2], uint32_t frames, Gain& g) {
    if (c.mix_flags & SAMPLE_16BIT) {
        render16<true>(c, module, out, frames, g);
    } else {
        render16<false>(c, module, out, frames, g);
    }
}

// The old voice fades from last tick's volumes to 0 over RAMP_FRAMES frames
// from where it stands, looping or holding at its end as it would playing.
void ramp_out(ChannelState& c, const uint8_t* module, int32_t (*out)[2], uint32_t frames) {
    uint32_t n = std::min(RAMP_FRAMES, frames);
    int32_t left = int32_t(c.prev_left_volume), right = int32_t(c.prev_right_volume);
    if (n == 0 || (left == 0 && right == 0)) return;
    Gain g{left * 64, right * 64, left, right, n};
    render16(c, module, out, n, g);
}

// Mixers and output routines of each form, in OutputForm order.
using ChannelMixer = void (*)(SbMemory&, ChannelState&, const uint8_t*, uint32_t);
using OutputRoutine = void (*)(SbMemory&, uint8_t*, uint32_t, uint32_t);
constexpr ChannelMixer CHANNEL_MIXERS[] = {&mix_mono8, &mix_stereo8, &mix_stereo16};
constexpr OutputRoutine OUTPUT_ROUTINES[] = {&output_mono8, &output_stereo8, &output_stereo16};

// The mixing rate's frames per tick for a tick rate (Hz × 65,536), at least
// one and at most MAX_TICK_FRAMES.
uint32_t frames_for_rate(uint32_t mixing_rate, uint32_t rate) {
    if (rate == 0) return MAX_TICK_FRAMES;
    uint64_t frames = uint64_t(mixing_rate) * 65'536 / rate;
    return uint32_t(std::clamp<uint64_t>(frames, 1, MAX_TICK_FRAMES));
}

void complete_tick(SbMemory& m) {
    m.slices_left = int32_t(m.slices_per_tick);
    uint8_t* ring = platform::conventional(m.ring_linear, RING_BYTES);
    if (ring) OUTPUT_ROUTINES[m.form](m, ring, m.write_position, m.frames_per_tick);
    m.write_position += m.frames_per_tick;
    m.done = 0;
    replay_tick();
    m.frames_per_tick = m.next_frames_per_tick;
    m.next_channel = 0;
}

}  // namespace

MixerLoops mixer_set_loops(MixerLoops wanted) {
    const MixerLoops was = loops;
    loops = std::min(wanted, BEST_LOOPS);
    return was;
}

// ---------------------------------------------------------------------------
// Voices
// ---------------------------------------------------------------------------

void voice_start(ChannelState& c) {
    c.mix_position = c.start_address;
    c.mix_loop_start = c.loop_start_address;
    c.mix_loop_end = c.loop_end_address;
    c.mix_flags = c.sample_flags;
    c.mix_fraction = 0;
    c.mix_direction = MIX_FORWARDS;
}

VoiceRun voice_run_length(ChannelState& c, uint32_t& remaining) {
    const uint32_t limit = remaining;
    // A loop that ends at or before its start has nothing to repeat: the
    // sample plays on to its end as one without a loop.
    const int64_t loop_length = int64_t(c.mix_loop_end) - int64_t(c.mix_loop_start);
    const bool loops = (c.mix_flags & SAMPLE_LOOP) && loop_length > 0;
    const bool pingpong = loops && (c.mix_flags & SAMPLE_PINGPONG);
    const int64_t step = c.mix_step;
    VoiceRun run{limit, 0};
    for (;;) {
        if (c.mix_direction == MIX_ENDED) break;
        if (c.mix_direction == MIX_FORWARDS) {
            int64_t d = int64_t(c.mix_position) - int64_t(c.mix_loop_end);
            if (d < 0) {
                // The distance to the loop end in 16.16, negative.
                int64_t distance = d * 65'536 + (c.mix_fraction >> 16);
                if (step != 0) run.frames = uint32_t(std::min<int64_t>(-distance / step + 1, limit));
                run.step = int32_t(step);
                break;
            }
            if (!loops) {
                // The rest of the tick holds the first guard frame.
                c.mix_position = c.mix_loop_end;
                c.mix_fraction = 0;
                c.mix_direction = MIX_ENDED;
                break;
            }
            if (pingpong) {
                d %= 2 * loop_length;  // whole bounces change nothing
                if (d >= loop_length) {
                    c.mix_position = uint32_t(c.mix_loop_start + (d - loop_length));
                    continue;
                }
                c.mix_position = uint32_t(int64_t(c.mix_loop_end) - d - (c.mix_fraction != 0 ? 1 : 0));
                c.mix_fraction = 0u - c.mix_fraction;
                c.mix_direction = MIX_BACKWARDS;
                continue;
            }
            c.mix_position = uint32_t(c.mix_loop_start + d % loop_length);
            continue;
        }
        // Backwards (a ping-pong loop).
        int64_t d = int64_t(c.mix_position) - int64_t(c.mix_loop_start);
        if (d < 0) {
            c.mix_position = uint32_t(int64_t(c.mix_loop_start) - d - (c.mix_fraction != 0 ? 1 : 0));
            c.mix_fraction = 0u - c.mix_fraction;
            c.mix_direction = MIX_FORWARDS;
            continue;
        }
        int64_t distance = d * 65'536 + (c.mix_fraction >> 16);
        if (step != 0) run.frames = uint32_t(std::min<int64_t>(distance / step + 1, limit));
        run.step = int32_t(-step);
        break;
    }
    remaining -= run.frames;
    return run;
}

void voice_skip(ChannelState& c, uint32_t frames, int32_t step) {
    set_position(c, position_of(c) + (uint64_t(int64_t(step) * int64_t(frames)) << 16));
}

void voice_follow(ChannelState& c, uint32_t frames) {
    if (!(c.voice_flags & (VOICE_PLAYING | VOICE_START))) return;
    c.mix_step = c.pitch_step;
    if (c.voice_flags & VOICE_START) voice_start(c);
    uint32_t remaining = frames;
    while (remaining > 0 && c.mix_direction != MIX_ENDED) {
        VoiceRun run = voice_run_length(c, remaining);
        voice_skip(c, run.frames, run.step);
    }
}

// ---------------------------------------------------------------------------
// Channel mixers
// ---------------------------------------------------------------------------

void mix_mono8(SbMemory& m, ChannelState& c, const uint8_t* module, uint32_t frames) {
    mix8<false>(m, c, module, frames);
}

void mix_stereo8(SbMemory& m, ChannelState& c, const uint8_t* module, uint32_t frames) {
    mix8<true>(m, c, module, frames);
}

void mix_stereo16(SbMemory& m, ChannelState& c, const uint8_t* module, uint32_t frames) {
    frames = std::min(frames, MAX_TICK_FRAMES);
    int32_t(*out)[2] = m.m16.mix_buffer;
    if (c.voice_flags & VOICE_STOP) ramp_out(c, module, out, frames);
    if (!(c.voice_flags & (VOICE_PLAYING | VOICE_START))) return;

    const int64_t v = int64_t(std::min(c.final_volume, MAX_FINAL_VOLUME)) * m.master_volume >> 3;
    const int64_t p = std::min(c.final_panning, MAX_FINAL_VOLUME);
    const int32_t left = int32_t(((65'536 - p * p) * v) >> 16);
    const int32_t right = int32_t(((65'536 - (256 - p) * (256 - p)) * v) >> 16);
    c.left_volume = uint32_t(left);
    c.right_volume = uint32_t(right);
    c.mix_step = c.pitch_step;

    int32_t from_left, from_right;
    if (c.voice_flags & VOICE_START) {
        voice_start(c);
        from_left = from_right = 0;
    } else if (c.mix_direction == MIX_ENDED) {
        c.voice_flags &= uint8_t(~VOICE_PLAYING);
        ramp_out(c, module, out, frames);
        return;
    } else {
        from_left = int32_t(c.prev_left_volume);
        from_right = int32_t(c.prev_right_volume);
    }
    Gain g{from_left * 64, from_right * 64, from_left - left, from_right - right, 0};
    if (from_left != left || from_right != right) g.ramp_frames = std::min(RAMP_FRAMES, frames);
    render16(c, module, out, frames, g);
}

// ---------------------------------------------------------------------------
// Output routines
// ---------------------------------------------------------------------------

namespace {

inline uint8_t clip(const SbMemory& m, int32_t sum) {
    return m.m8.clip_table[std::clamp(sum, -CLIP_OFFSET, CLIP_OFFSET - 1) + CLIP_OFFSET];
}

}  // namespace

void output_mono8(SbMemory& m, uint8_t* ring, uint32_t f, uint32_t count) {
    count = std::min(count, MAX_TICK_FRAMES);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t& e = m.m8.mix_buffer[i];
        ring[(f + i) & (RING_BYTES - 1)] = clip(m, int32_t(e) - int32_t(MIX_BIAS_8));
        e = MIX_BIAS_8;
    }
}

void output_stereo8(SbMemory& m, uint8_t* ring, uint32_t f, uint32_t count) {
    count = std::min(count, MAX_TICK_FRAMES);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t& e = m.m8.mix_buffer[i];
        uint32_t at = ((f + i) * 2) & (RING_BYTES - 1);
        ring[at] = clip(m, int32_t(e & 0xFFFF) - int32_t(MIX_BIAS_8));
        ring[at + 1] = clip(m, int16_t(uint16_t(e >> 16)));
        e = MIX_BIAS_8;
    }
}

void output_stereo16(SbMemory& m, uint8_t* ring, uint32_t f, uint32_t count) {
    count = std::min(count, MAX_TICK_FRAMES);
    constexpr uint32_t RING_FRAMES = RING_BYTES / 4;
    // The ring's frames from f on, in at most two stretches (the second from
    // the ring's start).
    uint32_t done = 0;
    while (done < count) {
        const uint32_t at = (f + done) & (RING_FRAMES - 1);
        const uint32_t n = std::min(count - done, RING_FRAMES - at);
        int32_t* e = m.m16.mix_buffer[done];
        uint8_t* out = ring + 4 * size_t(at);
        uint32_t i = 0;
#if defined(__SSE2__)
        if constexpr (std::endian::native == std::endian::little) {
            // Four frames at a time: the sums over 1,024 less the middle,
            // saturated to 16 bits and moved back up, are the clamped words.
            const __m128i middle = _mm_set1_epi32(32'768), flip = _mm_set1_epi16(int16_t(0x8000));
            const __m128i bias = _mm_set1_epi32(MIX_BIAS_16);
            for (; i + 8 <= 2 * n; i += 8) {
                auto* q = reinterpret_cast<__m128i*>(e + i);
                const __m128i a = _mm_sub_epi32(_mm_srai_epi32(_mm_loadu_si128(q), 10), middle);
                const __m128i b = _mm_sub_epi32(_mm_srai_epi32(_mm_loadu_si128(q + 1), 10), middle);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                                 _mm_xor_si128(_mm_packs_epi32(a, b), flip));
                _mm_storeu_si128(q, bias);
                _mm_storeu_si128(q + 1, bias);
            }
        }
#endif
        for (; i < 2 * n; ++i) {
            const uint16_t word = uint16_t(std::clamp(e[i] >> 10, 0, 65'535));
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out + 2 * i, &word, 2);
            } else {
                out[2 * i] = uint8_t(word);
                out[2 * i + 1] = uint8_t(word >> 8);
            }
            e[i] = MIX_BIAS_16;
        }
        done += n;
    }
}

// ---------------------------------------------------------------------------
// Driver operations
// ---------------------------------------------------------------------------

void sb_set_master_volume(DeviceRecord& device, uint32_t volume) {
    SbMemory& m = sb_memory(device);
    platform::cli();
    if (m.form == OUTPUT_STEREO16) {
        m.master_volume = volume;
    } else {
        for (int32_t x = -CLIP_OFFSET; x < CLIP_OFFSET; ++x) {
            int64_t y = ((int64_t(x) * volume * 2'731) >> 16) + 128;
            m.m8.clip_table[x + CLIP_OFFSET] = uint8_t(std::clamp<int64_t>(y, 0, 255));
        }
    }
    platform::sti();
}

void sb_load_samples(DeviceRecord& device, PlayerState& p) {
    SbMemory& m = sb_memory(device);
    uint8_t* module = player_module();
    const bool sixteen = m.form == OUTPUT_STEREO16;
    for (uint32_t i = p.header.instrument_count; i >= 1; --i) {
        uint32_t ins = p.instrument_table[i - 1];
        if (ins == 0) continue;
        uint32_t s = p.first_sample_table[i - 1];
        for (uint32_t k = 0; k < module[ins]; ++k) {
            uint32_t size = read_u32(module + s);
            uint32_t data = s + SAMPLE_HEADER_SIZE;
            uint32_t address = data;
            if (module[s + SAMPLE_FLAGS] & SAMPLE_16BIT) {
                uint32_t frames = (size - SAMPLE_HEADER_SIZE) / 2;
                if (!sixteen) {
                    // Each frame's high byte moves to byte k.
                    for (uint32_t f = 0; f < frames; ++f) module[data + f] = module[data + 2 * f + 1];
                } else {
                    if (data & 1) {
                        std::memmove(module + data - 1, module + data, size - SAMPLE_HEADER_SIZE);
                        --data;
                    }
                    address = data / 2;
                }
            }
            write_u32(module + s + SAMPLE_DEVICE_ADDRESS, address);
            s += size;
        }
    }
    platform::cli();
    m.slices_per_tick = std::max<uint32_t>(p.header.channel_count, 1);
    platform::sti();
    p.pitch_scale = uint32_t((uint64_t(1) << 40) / std::max<uint32_t>(m.record.mixing_rate, 1));
}

void sb_set_tick_rate(DeviceRecord& device, uint32_t rate) {
    SbMemory& m = sb_memory(device);
    platform::cli();
    m.next_frames_per_tick = frames_for_rate(m.record.mixing_rate, rate);
    m.slice = std::max<uint32_t>(m.next_frames_per_tick * 256 / std::max<uint32_t>(m.slices_per_tick, 1), 1);
    platform::sti();
}

void mixer_prepare(SbMemory& m) {
    const uint8_t flags = m.record.output_flags;
    m.form = (flags & OUTPUT_16BIT)    ? OUTPUT_STEREO16
             : (flags & OUTPUT_STEREO) ? OUTPUT_STEREO8
                                       : OUTPUT_MONO8;
    if (m.form == OUTPUT_STEREO16) {
        for (auto& e : m.m16.mix_buffer) e[0] = e[1] = MIX_BIAS_16;
        return;
    }
    for (uint32_t v = 0; v < VOLUME_LEVELS; ++v) {
        for (uint32_t s = 0; s < 256; ++s) m.m8.volume_table[v][s] = int8_t((int8_t(s) * int32_t(v)) >> 5);
    }
    std::fill(std::begin(m.m8.mix_buffer), std::end(m.m8.mix_buffer), MIX_BIAS_8);
}

void mixer_start(SbMemory& m) {
    m.lead = m.record.mixing_rate / 8;
    m.write_position = m.lead;
    m.irq_count = 0;
    m.slices_per_tick = 2;
    sb_set_tick_rate(m.record, INITIAL_TICK_RATE);
    m.frames_per_tick = 1;
    timer_set_callback(&mix_scheduler, MIX_CALLBACK_RATE);
}

// ---------------------------------------------------------------------------
// Scheduler
// ---------------------------------------------------------------------------

void mix_scheduler() {
    SbMemory* mp = sb_active();
    if (!mp || mp->busy) return;
    SbMemory& m = *mp;
    m.busy = 1;
    // Mixing may outlast a timer period: the controller is told now, and
    // interrupts are on while it works.
    timer_early_eoi();
    platform::sti();

    uint32_t played = dma_play_position(m);
    int64_t difference = int32_t(played - m.write_position);
    if (difference >= 0) {
        // Output ran dry: start again a lead ahead of the card.
        m.write_position = played + m.lead;
        difference = 0;
    }
    int64_t budget = (difference + int64_t(m.lead)) * 256 - int64_t(m.done);
    m.budget = int32_t(std::clamp<int64_t>(budget, INT32_MIN, INT32_MAX));

    // While the player is STOPPED the main program may be rewriting the
    // channels (module_load): nothing is mixed then.
    PlayerState* p = player();
    auto sounding = [p] { return p && p->play_state.load(std::memory_order_acquire) != STOPPED; };
    bool mixing = sounding();
    while (int32_t(m.slice) < m.budget) {
        m.budget -= int32_t(m.slice);
        m.done += m.slice;
        if (--m.slices_left <= 0) {
            complete_tick(m);
            mixing = sounding();
        }
        if (mixing && m.next_channel < p->header.channel_count && m.next_channel < MAX_CHANNELS) {
            CHANNEL_MIXERS[m.form](m, p->channels[m.next_channel], player_module(), m.frames_per_tick);
        }
        ++m.next_channel;
    }
    platform::cli();
    m.busy = 0;
}

}  // namespace sound
