// One GF1 / InterWave voice: sample fetch with linear interpolation, the
// address counter with its loop modes, and the volume ramp.
//
// Each output frame the chip services every active voice once: it puts out
// the sample at the current position (a stopped voice keeps its position and
// still puts out that sample at its volume), then adds the frequency control
// value to the position and steps the volume ramp.
#include "platform/machine/gus_voice.h"

namespace platform {
namespace gus {

namespace {

template <bool DATA16, bool ENHANCED>
inline int32_t fetch(const DramView& dram, uint32_t address, uint8_t upper) {
    if constexpr (ENHANCED) address |= uint32_t(upper & 3) << 22;
    if constexpr (!DATA16) {
        return int32_t(int8_t(dram.byte(address))) * 256;
    } else {
        uint32_t byte_address;
        if constexpr (ENHANCED) {
            byte_address = address << 1;
        } else {
            // The GF1 keeps the 256 KB bank (address bits 19-18) and doubles
            // the word offset within it, so 16-bit data never crosses a bank.
            byte_address = (address & 0xC0000) | ((address << 1) & 0x3FFFE);
        }
        uint8_t lo = dram.byte(byte_address);
        uint8_t hi = dram.byte(byte_address + 1);
        return int32_t(int16_t(uint16_t(lo | hi << 8)));
    }
}

template <bool DATA16, bool ENHANCED>
inline int32_t sample_at(const DramView& dram, uint32_t position, uint8_t upper) {
    uint32_t address = position >> ADDRESS_FRACTION_BITS;
    int32_t fraction = int32_t(position & ((1u << ADDRESS_FRACTION_BITS) - 1));
    int32_t s0 = fetch<DATA16, ENHANCED>(dram, address, upper);
    if (fraction == 0) return s0;
    // The neighbour is always the next address up, whatever the direction:
    // the sample data carries a copy of the loop start after the loop end.
    int32_t s1 = fetch<DATA16, ENHANCED>(dram, address + 1, upper);
    return s0 + (((s1 - s0) * fraction) >> ADDRESS_FRACTION_BITS);
}

// The gains of a volume at a pan position, left and right, in units of 2^-24.
struct PanGains {
    int64_t left = 0, right = 0;
};
inline PanGains pan_gains(uint16_t volume, uint8_t pan) {
    const int64_t gain = VOLUME_GAIN[volume];
    return {(gain * PAN_LEFT_GAIN[pan]) >> PAN_GAIN_BITS, (gain * pan_right_gain(pan)) >> PAN_GAIN_BITS};
}

}  // namespace

int32_t Voice::sample(const DramView& dram, bool enhanced) const {
    const bool data16 = control & DATA_16BIT;
    if (enhanced) {
        return data16 ? sample_at<true, true>(dram, position, upper_address)
                      : sample_at<false, true>(dram, position, upper_address);
    }
    return data16 ? sample_at<true, false>(dram, position, upper_address)
                  : sample_at<false, false>(dram, position, upper_address);
}

void Voice::step_position(bool enhanced) {
    if (!running()) return;
    // Bit 0 of the frequency control is not used: the step has 9 fraction bits.
    int64_t step = frequency >> 1;
    int64_t p = position;
    int64_t start = loop_start;
    int64_t end = loop_end;
    int64_t length = end - start;
    bool rollover = ramp_control & ROLLOVER;
    if (!(control & DECREASING)) {
        p += step;
        if (p >= end && !rollover) {
            int64_t over = p - end;
            if (!(control & LOOP)) {
                p = end;
                control |= STOPPED;
            } else if (control & BIDIRECTIONAL) {
                p = end - over;
                if (p < start) p = start;
                control |= DECREASING;
            } else {
                p = length > 0 ? start + over % length : start;
            }
        }
    } else {
        p -= step;
        if (p <= start && !rollover) {
            int64_t over = start - p;
            if (!(control & LOOP)) {
                p = start;
                control |= STOPPED;
            } else if (control & BIDIRECTIONAL) {
                p = start + over;
                if (p > end) p = end;
                control &= uint8_t(~DECREASING);
            } else {
                p = length > 0 ? end - over % length : end;
            }
        }
    }
    uint32_t high_mask = enhanced ? ENHANCED_HIGH_MASK : GF1_HIGH_MASK;
    position = uint32_t(p) & ((high_mask << 16) | 0xFFFF);
}

// The ramp moves the volume towards the bound of its direction: the end
// bound when increasing, the start bound when decreasing. A ramp stops when
// it reaches or passes that bound; one that finds itself already there or
// beyond it (a stale bound left from an earlier ramp) stops without moving,
// so the volume never jumps.
bool Voice::ramp_at_bound() const {
    if (ramp_control & DECREASING) return volume <= uint16_t(ramp_start << 4);
    return volume >= uint16_t(ramp_end << 4);
}

void Voice::ramp_reached_bound() {
    uint16_t start = uint16_t(ramp_start << 4);
    uint16_t end = uint16_t(ramp_end << 4);
    bool down = ramp_control & DECREASING;
    if (!(ramp_control & LOOP)) {
        ramp_control |= STOPPED;
    } else if (ramp_control & BIDIRECTIONAL) {
        ramp_control ^= DECREASING;
    } else {
        volume = down ? end : start;
    }
}

void Voice::start_ramp() {
    ramp_clock = 0;
    if (ramping() && !(ramp_control & LOOP) && ramp_at_bound()) ramp_control |= STOPPED;
}

void Voice::step_ramp() {
    if (!ramping()) return;
    uint32_t period = 1u << (3 * (ramp_rate >> 6));  // 1, 8, 64 or 512 frames
    if (++ramp_clock < period) return;
    ramp_clock = 0;
    if (ramp_at_bound()) {
        ramp_reached_bound();
        return;
    }
    int32_t increment = ramp_rate & 0x3F;
    if (ramp_control & DECREASING) {
        int32_t bound = ramp_start << 4;
        int32_t v = volume - increment;
        if (v <= bound) {
            volume = uint16_t(bound);
            ramp_reached_bound();
        } else {
            volume = uint16_t(v);
        }
    } else {
        int32_t bound = ramp_end << 4;
        int32_t v = volume + increment;
        if (v >= bound) {
            volume = uint16_t(bound);
            ramp_reached_bound();
        } else {
            volume = uint16_t(v);
        }
    }
}

namespace {

template <bool DATA16, bool ENHANCED>
void mix_frames(Voice& v, const DramView& dram, bool audible, uint32_t n, int64_t* left, int64_t* right) {
    constexpr uint32_t POSITION_MASK = ((ENHANCED ? ENHANCED_HIGH_MASK : GF1_HIGH_MASK) << 16) | 0xFFFF;
    if (!v.running() && !v.ramping()) {
        // Nothing moves: the same sample at the same volume every frame.
        if (!audible) return;
        const PanGains g = pan_gains(v.volume, v.pan);
        const int64_t s = sample_at<DATA16, ENHANCED>(dram, v.position, v.upper_address);
        const int64_t l = s * g.left, r = s * g.right;
        for (uint32_t f = 0; f < n; ++f) {
            left[f] += l;
            right[f] += r;
        }
        return;
    }
    uint16_t gains_volume = v.volume;
    PanGains g = pan_gains(gains_volume, v.pan);
    for (uint32_t f = 0; f < n; ++f) {
        if (audible) {
            if (v.volume != gains_volume) {
                gains_volume = v.volume;
                g = pan_gains(gains_volume, v.pan);
            }
            const int64_t s = sample_at<DATA16, ENHANCED>(dram, v.position, v.upper_address);
            left[f] += s * g.left;
            right[f] += s * g.right;
        }
        // A step that stays inside the loop (or runs on past it) is taken
        // here; one that reaches or passes a bound goes through step_position.
        if (v.running()) {
            const int64_t step = v.frequency >> 1;
            const int64_t p = v.position;
            const bool runs_on = v.ramp_control & ROLLOVER;
            const bool down = v.control & DECREASING;
            if (!down && (p + step < int64_t(v.loop_end) || runs_on)) {
                v.position = uint32_t(p + step) & POSITION_MASK;
            } else if (down && (p - step > int64_t(v.loop_start) || runs_on)) {
                v.position = uint32_t(p - step) & POSITION_MASK;
            } else {
                v.step_position(ENHANCED);
            }
        }
        if (v.ramping()) v.step_ramp();
    }
}

}  // namespace

void Voice::mix(const DramView& dram, bool enhanced, bool audible, uint32_t n, int64_t* left,
                int64_t* right) {
    // The sample format is the voice control's, which nothing changes while
    // the voice plays these frames.
    const bool data16 = control & DATA_16BIT;
    if (enhanced) {
        if (data16) {
            mix_frames<true, true>(*this, dram, audible, n, left, right);
        } else {
            mix_frames<false, true>(*this, dram, audible, n, left, right);
        }
    } else if (data16) {
        mix_frames<true, false>(*this, dram, audible, n, left, right);
    } else {
        mix_frames<false, false>(*this, dram, audible, n, left, right);
    }
}

}  // namespace gus
}  // namespace platform
