// The sound a card puts out: stereo frames at the card's own rate, in the
// order of virtual time, waiting for the host to play or capture them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/machine/clock.h"

namespace platform {

// One frame at a card's output: signed 16-bit left and right.
struct AudioFrame {
    int16_t left = 0;
    int16_t right = 0;
};
static_assert(sizeof(AudioFrame) == 2 * sizeof(int16_t));

// A run of frames that share one output rate. A run that a device began at
// a known time (its output starting after a pause) carries that time; one
// without follows on from the run before.
struct AudioRun {
    double rate_hz = 0.0;
    std::vector<AudioFrame> frames;
    uint64_t start_ns = NEVER;  // virtual time of the first frame, or NEVER
};

// Devices append under the machine's device lock; the host takes runs out
// under the same lock. A change of rate (the program reprograms the card)
// starts a new run, so the host can resample each run at its own rate.
class AudioOut {
public:
    // The rate of the frames pushed from now on.
    void set_rate(double hz) {
        if (hz == rate_hz_) return;
        rate_hz_ = hz;
        if (!runs_.empty() && runs_.back().frames.empty()) {
            runs_.back().rate_hz = hz;
        } else {
            runs_.push_back({hz, {}});
        }
    }
    double rate() const { return rate_hz_; }

    // The frames pushed from now on begin at virtual time `ns`, at `hz`: a
    // device whose output starts (or starts again after a pause) says when,
    // so that whoever plays or records the runs can place them in time.
    void start_at(double hz, uint64_t ns) {
        rate_hz_ = hz;
        if (runs_.empty() || !runs_.back().frames.empty()) runs_.push_back({});
        runs_.back().rate_hz = hz;
        runs_.back().start_ns = ns;
    }

    void push(AudioFrame frame) {
        ++frames_pushed_;
        if (discard_) return;
        if (runs_.empty()) runs_.push_back({rate_hz_, {}});
        runs_.back().frames.push_back(frame);
    }

    // `n` frames at once, given as left and right samples in turn.
    void push(const int16_t* left_right, size_t n) {
        frames_pushed_ += n;
        if (discard_ || n == 0) return;
        if (runs_.empty()) runs_.push_back({rate_hz_, {}});
        std::vector<AudioFrame>& frames = runs_.back().frames;
        const size_t at = frames.size();
        frames.resize(at + n);
        std::memcpy(static_cast<void*>(frames.data() + at), left_right, n * sizeof(AudioFrame));
    }

    // Without a listener (a headless run that records nothing) the frames
    // are counted and dropped, so that they do not pile up.
    void set_discard(bool discard) {
        discard_ = discard;
        if (discard) runs_.clear();
    }

    // Frames pushed since power-on (at whatever rates).
    uint64_t frames_pushed() const { return frames_pushed_; }

    // Takes the oldest run with frames in it; false when there is none.
    bool take(AudioRun& out) {
        while (!runs_.empty()) {
            if (!runs_.front().frames.empty()) {
                out = std::move(runs_.front());
                if (runs_.size() == 1) {
                    runs_.front() = {out.rate_hz, {}, NEVER};
                    // Room for as many frames as this run took: a listener
                    // takes at a steady pace, so the next run needs about
                    // as many, and need not grow into them.
                    runs_.front().frames.reserve(out.frames.size());
                } else {
                    runs_.pop_front();
                }
                return true;
            }
            if (runs_.size() == 1) return false;
            runs_.pop_front();
        }
        return false;
    }

    void clear() {
        runs_.clear();
        rate_hz_ = 0.0;
    }

private:
    std::deque<AudioRun> runs_;
    double rate_hz_ = 0.0;
    uint64_t frames_pushed_ = 0;
    bool discard_ = false;
};

}  // namespace platform
