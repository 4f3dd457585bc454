// One GF1 / InterWave voice: sample fetch with linear interpolation, the
// address counter with its loop modes, and the volume ramp.
//
// Each output frame the chip services every active voice once: it puts out
// the sample at the current position (a stopped voice keeps its position and
// still puts out that sample at its volume), then adds the frequency control
// value to the position and steps the volume ramp.
#include "platform/machine/gus_voice.h"

#include <algorithm>

namespace platform {
namespace gus {

namespace {

int32_t fetch(const DramView& dram, uint32_t address, bool data16, bool enhanced, uint8_t upper) {
    if (enhanced) address |= uint32_t(upper & 3) << 22;
    if (!data16) return int32_t(int8_t(dram.byte(address))) * 256;
    uint32_t byte_address;
    if (enhanced) {
        byte_address = address << 1;
    } else {
        // The GF1 keeps the 256 KB bank (address bits 19-18) and doubles the
        // word offset within it, so 16-bit data never crosses a bank.
        byte_address = (address & 0xC0000) | ((address << 1) & 0x3FFFE);
    }
    uint8_t lo = dram.byte(byte_address);
    uint8_t hi = dram.byte(byte_address + 1);
    return int32_t(int16_t(uint16_t(lo | hi << 8)));
}

}  // namespace

int32_t Voice::sample(const DramView& dram, bool enhanced) const {
    bool data16 = control & DATA_16BIT;
    uint32_t address = position >> ADDRESS_FRACTION_BITS;
    int32_t fraction = int32_t(position & ((1u << ADDRESS_FRACTION_BITS) - 1));
    int32_t s0 = fetch(dram, address, data16, enhanced, upper_address);
    if (fraction == 0) return s0;
    // The neighbour is always the next address up, whatever the direction:
    // the sample data carries a copy of the loop start after the loop end.
    int32_t s1 = fetch(dram, address + 1, data16, enhanced, upper_address);
    return s0 + (((s1 - s0) * fraction) >> ADDRESS_FRACTION_BITS);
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

namespace {

// fetch for one data width and addressing, for the runs' loops.
template <bool Data16, bool Enhanced>
[[gnu::always_inline]] inline int32_t fetch_as(const DramView& dram, uint32_t address, uint8_t upper) {
    if constexpr (Enhanced) address |= uint32_t(upper & 3) << 22;
    if constexpr (!Data16) {
        return int32_t(int8_t(dram.byte(address))) * 256;
    } else {
        const uint32_t byte_address =
            Enhanced ? address << 1 : (address & 0xC0000) | ((address << 1) & 0x3FFFE);
        return int32_t(int16_t(uint16_t(dram.byte(byte_address) | dram.byte(byte_address + 1) << 8)));
    }
}

// A run of frames at one volume in which the position moves by its step
// without meeting a loop bound: the samples at p, p + step, ... added to
// the sums, the position returned where the run leaves it.
template <bool Data16, bool Enhanced>
int64_t run_frames(const DramView& dram, uint8_t upper, int64_t p, int64_t step, int64_t gain_left,
                   int64_t gain_right, int64_t* left, int64_t* right, uint32_t n) {
    constexpr uint32_t FRACTION_MASK = (1u << ADDRESS_FRACTION_BITS) - 1;
    if constexpr (!Enhanced) {
        // A run within one present 256 KB block of the GF1 (for 16-bit data,
        // within one half of a bank, where the doubled offset does not wrap)
        // reads that block directly.
        if (n > 0) {
            const uint32_t first = uint32_t(p) >> ADDRESS_FRACTION_BITS;
            const uint32_t last = uint32_t(p + int64_t(n - 1) * step) >> ADDRESS_FRACTION_BITS;
            const uint32_t lo = std::min(first, last), hi = std::max(first, last) + 1;
            constexpr uint32_t SAME = Data16 ? 0xE0000 : 0xC0000;
            const int32_t base = dram.block_offset[(lo & dram.address_mask) >> 18];
            if (hi <= dram.address_mask && (lo & SAME) == (hi & SAME) && base >= 0) {
                const uint8_t* block = dram.dram + base;
                for (uint32_t k = 0; k < n; ++k) {
                    const uint32_t address = uint32_t(p) >> ADDRESS_FRACTION_BITS;
                    const int32_t fraction = int32_t(uint32_t(p) & FRACTION_MASK);
                    int32_t s, s1;
                    if constexpr (Data16) {
                        const uint8_t* q = block + ((address << 1) & 0x3FFFE);
                        s = int16_t(uint16_t(q[0] | q[1] << 8));
                        s1 = int16_t(uint16_t(q[2] | q[3] << 8));
                    } else {
                        const uint8_t* q = block + (address & 0x3FFFF);
                        s = int8_t(q[0]) * 256;
                        s1 = int8_t(q[1]) * 256;
                    }
                    if (fraction != 0) s = s + (((s1 - s) * fraction) >> ADDRESS_FRACTION_BITS);
                    left[k] += s * gain_left;
                    right[k] += s * gain_right;
                    p += step;
                }
                return p;
            }
        }
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t address = uint32_t(p) >> ADDRESS_FRACTION_BITS;
        const int32_t fraction = int32_t(uint32_t(p) & FRACTION_MASK);
        int32_t s = fetch_as<Data16, Enhanced>(dram, address, upper);
        if (fraction != 0) {
            const int32_t s1 = fetch_as<Data16, Enhanced>(dram, address + 1, upper);
            s = s + (((s1 - s) * fraction) >> ADDRESS_FRACTION_BITS);
        }
        left[k] += s * gain_left;
        right[k] += s * gain_right;
        p += step;
    }
    return p;
}

}  // namespace

void Voice::render(const DramView& dram, bool enhanced, bool audible, int64_t* left, int64_t* right,
                   uint32_t n) {
    uint32_t k = 0;
    while (k < n) {
        // At a held volume: the frames up to the next loop bound in one run.
        if (!ramping() && !(ramp_control & ROLLOVER)) {
            const int64_t gain = VOLUME_GAIN[volume];
            const int64_t gain_left = (gain * PAN_LEFT_GAIN[pan]) >> PAN_GAIN_BITS;
            const int64_t gain_right = (gain * pan_right_gain(pan)) >> PAN_GAIN_BITS;
            const int64_t step = running() ? frequency >> 1 : 0;
            const int64_t p = position;
            uint32_t frames = n - k;
            if (running()) {
                // The frames whose step leaves the position inside the loop
                // (and inside the address counter's bits).
                const bool down = control & DECREASING;
                const int64_t room = down ? p - int64_t(loop_start) : int64_t(loop_end) - p;
                const uint32_t high_mask = enhanced ? ENHANCED_HIGH_MASK : GF1_HIGH_MASK;
                const int64_t top = int64_t((uint64_t(high_mask) << 16) | 0xFFFF);
                int64_t inside = room > 0 ? (step != 0 ? (room - 1) / step : frames) : 0;
                if (!down && step != 0) inside = std::min<int64_t>(inside, (top - p) / step);
                frames = uint32_t(std::clamp<int64_t>(inside, 0, frames));
            }
            if (frames > 0) {
                const int64_t signed_step = (control & DECREASING) ? -step : step;
                if (!audible) {
                    position = uint32_t(p + signed_step * frames);
                } else {
                    const bool data16 = control & DATA_16BIT;
                    auto run = data16 ? (enhanced ? &run_frames<true, true> : &run_frames<true, false>)
                                      : (enhanced ? &run_frames<false, true> : &run_frames<false, false>);
                    position = uint32_t(run(dram, upper_address, p, signed_step, gain_left, gain_right,
                                            left + k, right + k, frames));
                }
                k += frames;
                continue;
            }
        }
        // One frame as the chip takes it.
        if (audible) {
            const int64_t s = sample(dram, enhanced);
            const int64_t gain = VOLUME_GAIN[volume];
            left[k] += s * ((gain * PAN_LEFT_GAIN[pan]) >> PAN_GAIN_BITS);
            right[k] += s * ((gain * pan_right_gain(pan)) >> PAN_GAIN_BITS);
        }
        step_position(enhanced);
        step_ramp();
        ++k;
    }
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

}  // namespace gus
}  // namespace platform
