// Rate conversion of the cards' output and WAV recording.
#include "platform/host/audio_convert.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

namespace platform::host {

namespace {

// Both parts of a ratio stay below this (their products with frame counts
// stay far inside 64 bits).
constexpr int64_t MAX_STREAM_RATE = 2'000'000;
constexpr int MAX_RATE_DENOMINATOR = 1'000;
constexpr int BYTES_PER_FRAME = 4;

bool reduce(int64_t in, int64_t out, RateRatio& r) {
    int64_t g = std::gcd(in, out);
    if (g == 0) return false;
    in /= g;
    out /= g;
    if (in <= 0 || out <= 0 || in > MAX_STREAM_RATE || out > MAX_STREAM_RATE) return false;
    r = {int(in), int(out)};
    return true;
}

void put_le(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

}  // namespace

RateRatio rate_ratio(double in_hz, int out_hz) {
    RateRatio r{1, 1};
    if (!(in_hz > 0) || out_hz <= 0) return r;
    for (int den = 1; den <= MAX_RATE_DENOMINATOR; ++den) {
        double num = in_hz * den;
        double whole = std::nearbyint(num);
        if (std::fabs(num - whole) < 1e-6 * den && reduce(int64_t(whole), int64_t(out_hz) * den, r)) return r;
    }
    if (reduce(std::llround(in_hz * 10), int64_t(out_hz) * 10, r)) return r;
    reduce(std::max<int64_t>(std::llround(in_hz), 1), out_hz, r);
    return r;
}

// ---------------------------------------------------------------------------
// Resampler
// ---------------------------------------------------------------------------

namespace {

// Half the interpolator's width in input frames, and its sub-frame phases.
constexpr int HALF_TAPS = 16;
constexpr int TAPS = 2 * HALF_TAPS;
constexpr int PHASES = 512;

}  // namespace

Resampler::Resampler(int out_rate) : out_rate_(out_rate) {}

void Resampler::start(double rate_hz) {
    in_rate_ = rate_hz;
    ratio_ = rate_ratio(rate_hz, out_rate_);
    input_.clear();
    input_base_ = in_frames_ = out_frames_ = 0;
    if (ratio_.in == ratio_.out) return;
    // A low-pass at 92 % of the lower Nyquist frequency, Hann-windowed.
    const double cutoff = 0.92 * std::min(1.0, double(ratio_.out) / double(ratio_.in));
    kernel_.assign(size_t(PHASES) * TAPS, 0.0f);
    for (int p = 0; p < PHASES; ++p) {
        double sum = 0;
        for (int m = 0; m < TAPS; ++m) {
            double t = double(m - (HALF_TAPS - 1)) - double(p) / PHASES;  // tap's distance from the position
            double x = M_PI * cutoff * t;
            double sinc = x == 0 ? 1.0 : std::sin(x) / x;
            double window = 0.5 + 0.5 * std::cos(M_PI * t / HALF_TAPS);
            double w = std::fabs(t) >= HALF_TAPS ? 0.0 : cutoff * sinc * window;
            kernel_[size_t(p) * TAPS + size_t(m)] = float(w);
            sum += w;
        }
        // Each phase passes a constant unchanged.
        for (int m = 0; m < TAPS; ++m) kernel_[size_t(p) * TAPS + size_t(m)] = float(kernel_[size_t(p) * TAPS + size_t(m)] / sum);
    }
}

void Resampler::produce(std::vector<AudioFrame>& out, bool to_end) {
    const uint64_t last = to_end ? in_frames_ * uint64_t(ratio_.out) / uint64_t(ratio_.in) : UINT64_MAX;
    for (;;) {
        if (out_frames_ >= last) break;
        const uint64_t position = out_frames_ * uint64_t(ratio_.in);
        const uint64_t index = position / uint64_t(ratio_.out);
        const uint64_t part = position % uint64_t(ratio_.out);
        // Taps from index − 15 to index + 16: the last must have come in.
        if (!to_end && index + HALF_TAPS >= in_frames_) break;
        const float* w = &kernel_[size_t(part * PHASES / uint64_t(ratio_.out)) * TAPS];
        float left = 0, right = 0;
        for (int m = 0; m < TAPS; ++m) {
            int64_t j = int64_t(index) - (HALF_TAPS - 1) + m;
            if (j < int64_t(input_base_) || uint64_t(j) >= in_frames_) continue;  // silence around the run
            const AudioFrame& f = input_[size_t(uint64_t(j) - input_base_)];
            left += w[m] * float(f.left);
            right += w[m] * float(f.right);
        }
        out.push_back({int16_t(std::clamp(std::lrint(left), -32'768L, 32'767L)),
                       int16_t(std::clamp(std::lrint(right), -32'768L, 32'767L))});
        ++out_frames_;
    }
    // Keep what the next output frame's taps still reach.
    const uint64_t next = out_frames_ * uint64_t(ratio_.in) / uint64_t(ratio_.out);
    const uint64_t keep_from = next > HALF_TAPS ? next - HALF_TAPS : 0;
    if (keep_from > input_base_) {
        uint64_t drop = std::min<uint64_t>(keep_from - input_base_, input_.size());
        input_.erase(input_.begin(), input_.begin() + ptrdiff_t(drop));
        input_base_ += drop;
    }
}

void Resampler::put(double rate_hz, const std::vector<AudioFrame>& frames, std::vector<AudioFrame>& out) {
    if (frames.empty()) return;
    if (rate_hz != in_rate_) {
        finish(out);
        start(rate_hz);
    }
    in_frames_ += frames.size();
    if (ratio_.in == ratio_.out) {
        out.insert(out.end(), frames.begin(), frames.end());
        out_frames_ += frames.size();
        return;
    }
    input_.insert(input_.end(), frames.begin(), frames.end());
    produce(out, false);
}

void Resampler::finish(std::vector<AudioFrame>& out) {
    if (in_rate_ != 0.0 && ratio_.in != ratio_.out) produce(out, true);
    in_rate_ = 0.0;
    input_.clear();
    input_base_ = in_frames_ = out_frames_ = 0;
}

// ---------------------------------------------------------------------------
// WAV
// ---------------------------------------------------------------------------

std::vector<uint8_t> wav_header(uint64_t frames, int rate) {
    const uint32_t data = uint32_t(std::min<uint64_t>(frames * BYTES_PER_FRAME, UINT32_MAX - 36));
    std::vector<uint8_t> h;
    for (char c : {'R', 'I', 'F', 'F'}) h.push_back(uint8_t(c));
    put_le(h, 36 + data, 4);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) h.push_back(uint8_t(c));
    put_le(h, 16, 4);                            // fmt chunk size
    put_le(h, 1, 2);                             // PCM
    put_le(h, 2, 2);                             // channels
    put_le(h, uint32_t(rate), 4);                // frames per second
    put_le(h, uint32_t(rate) * BYTES_PER_FRAME, 4);  // bytes per second
    put_le(h, BYTES_PER_FRAME, 2);               // block align
    put_le(h, 16, 2);                            // bits per sample
    for (char c : {'d', 'a', 't', 'a'}) h.push_back(uint8_t(c));
    put_le(h, data, 4);
    return h;
}

WavRecorder::WavRecorder() : resampler_(WAV_RATE) {}

uint64_t WavRecorder::frame_of(uint64_t ns) {
    return uint64_t((unsigned __int128)ns * WAV_RATE / 1'000'000'000u);
}

bool WavRecorder::open(const std::string& path, std::string& error) {
    path_ = path;
    if (!file_.open(path, error)) return false;
    failed_ = false;
    error_ = 0;
    std::vector<uint8_t> header = wav_header(0);
    write(header.data(), header.size());
    return true;
}

void WavRecorder::write(const void* bytes, size_t n) {
    if (failed_) return;
    errno = 0;
    if (std::fwrite(bytes, 1, n, file_.stream()) != n) {
        failed_ = true;
        error_ = errno;
    }
}

std::string WavRecorder::failure() const {
    return "cannot write " + path_ + ": " + (error_ ? std::strerror(error_) : "the write failed");
}

void WavRecorder::set_window(uint64_t begin_ns, uint64_t end_ns) {
    begin_ = frame_of(begin_ns);
    end_ = end_ns == UINT64_MAX ? UINT64_MAX : frame_of(end_ns);
}

void WavRecorder::emit(const std::vector<AudioFrame>& frames) {
    for (const AudioFrame& f : frames) {
        uint64_t at = position_++;
        if (at < begin_ || at >= end_ || !file_.is_open()) continue;
        uint8_t bytes[4] = {uint8_t(f.left), uint8_t(uint16_t(f.left) >> 8), uint8_t(f.right),
                            uint8_t(uint16_t(f.right) >> 8)};
        write(bytes, 4);
        ++written_;
    }
}

void WavRecorder::silence_until(uint64_t frame) {
    if (frame <= position_) return;
    std::vector<AudioFrame> zeros(size_t(std::min<uint64_t>(frame - position_, 1u << 16)));
    while (position_ < frame) {
        zeros.resize(size_t(std::min<uint64_t>(frame - position_, zeros.size())));
        emit(zeros);
    }
}

void WavRecorder::add(const AudioRun& run) {
    if (run.frames.empty()) return;
    scratch_.clear();
    if (run.start_ns != NEVER) {
        // A new start: what the conversion before it held back comes out,
        // then silence up to the run's own frame.
        resampler_.finish(scratch_);
        emit(scratch_);
        scratch_.clear();
        silence_until(frame_of(run.start_ns));
    }
    resampler_.put(run.rate_hz, run.frames, scratch_);
    emit(scratch_);
}

void WavRecorder::add_all(AudioOut& audio) {
    for (AudioRun run; audio.take(run);) add(run);
}

bool WavRecorder::finish(uint64_t end_ns, std::string& error) {
    scratch_.clear();
    resampler_.finish(scratch_);
    emit(scratch_);
    silence_until(std::min(frame_of(end_ns), end_));
    if (!file_.is_open()) {
        error = "the recording was not opened";
        return false;
    }
    std::vector<uint8_t> header = wav_header(written_);
    if (!failed_) {
        errno = 0;
        if (std::fseek(file_.stream(), 0, SEEK_SET) != 0) {
            failed_ = true;
            error_ = errno;
        }
        write(header.data(), header.size());
    }
    if (failed_) {
        file_.discard();
        error = failure();
        return false;
    }
    return file_.commit(error);
}

}  // namespace platform::host
