// Rate conversion of the cards' output and WAV recording.
#include "platform/host/audio_convert.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

#include <samplerate.h>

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

// Frames handed to the converter at a time.
constexpr size_t BLOCK_FRAMES = 1'024;
constexpr float FULL_SCALE = 32'768.0f;

}  // namespace

struct Resampler::Converter {
    SRC_STATE* state = nullptr;
    std::vector<float> in, out;  // interleaved left, right

    ~Converter() {
        if (state) src_delete(state);
    }
};

Resampler::Resampler(int out_rate) : out_rate_(out_rate) {}

Resampler::~Resampler() = default;

void Resampler::start(double rate_hz) {
    in_rate_ = rate_hz;
    ratio_ = rate_ratio(rate_hz, out_rate_);
    in_frames_ = out_frames_ = 0;
    failed_ = false;
    if (ratio_.in == ratio_.out) return;
    if (!converter_) {
        converter_ = std::make_unique<Converter>();
        converter_->in.resize(2 * BLOCK_FRAMES);
    }
    int error = 0;
    if (converter_->state) {
        error = src_reset(converter_->state);
    } else {
        converter_->state = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
    }
    failed_ = error != 0 || !converter_->state || !src_is_valid_ratio(double(ratio_.out) / double(ratio_.in));
}

void Resampler::convert(const AudioFrame* frames, size_t count, uint64_t limit,
                        std::vector<AudioFrame>& out) {
    Converter& c = *converter_;
    const double ratio = double(ratio_.out) / double(ratio_.in);
    // Room for what a block can give, with the converter's own slack.
    c.out.resize(2 * (size_t(double(BLOCK_FRAMES) * ratio) + 64));
    size_t done = 0;
    while (done < count) {
        const size_t n = std::min(count - done, BLOCK_FRAMES);
        for (size_t i = 0; i < n; ++i) {
            c.in[2 * i] = frames ? float(frames[done + i].left) / FULL_SCALE : 0.0f;
            c.in[2 * i + 1] = frames ? float(frames[done + i].right) / FULL_SCALE : 0.0f;
        }
        size_t used = 0;
        while (used < n) {
            SRC_DATA d{};
            d.data_in = c.in.data() + 2 * used;
            d.input_frames = long(n - used);
            d.data_out = c.out.data();
            d.output_frames = long(c.out.size() / 2);
            d.src_ratio = ratio;
            if (src_process(c.state, &d) != 0) {
                failed_ = true;
                return;
            }
            used += size_t(d.input_frames_used);
            for (long k = 0; k < d.output_frames_gen && out_frames_ < limit; ++k, ++out_frames_) {
                auto sample = [](float v) {
                    return int16_t(std::clamp(std::lrint(v * FULL_SCALE), -32'768L, 32'767L));
                };
                out.push_back({sample(c.out[2 * size_t(k)]), sample(c.out[2 * size_t(k) + 1])});
            }
            if (d.input_frames_used == 0 && d.output_frames_gen == 0) break;  // cannot happen; never spin
        }
        done += n;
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
    if (!failed_) convert(frames.data(), frames.size(), UINT64_MAX, out);
    if (failed_) {
        // A refused conversion still takes its time: silence in its place.
        const uint64_t due = in_frames_ * uint64_t(ratio_.out) / uint64_t(ratio_.in);
        if (out_frames_ < due) out.resize(out.size() + size_t(due - out_frames_));
        out_frames_ = std::max(out_frames_, due);
    }
}

void Resampler::finish(std::vector<AudioFrame>& out) {
    if (in_rate_ != 0.0 && ratio_.in != ratio_.out) {
        const uint64_t due = in_frames_ * uint64_t(ratio_.out) / uint64_t(ratio_.in);
        // The converter holds back the frames whose window reaches past the
        // input so far, and gives them out at its end of input only in part:
        // silence after the run brings them out, and the count is cut to the
        // rule. Each block of silence moves its output on by a block × ratio.
        for (int blocks = 0; !failed_ && out_frames_ < due && blocks < 64; ++blocks) {
            convert(nullptr, BLOCK_FRAMES, due, out);
        }
        if (out_frames_ < due) out.resize(out.size() + size_t(due - out_frames_));
    }
    in_rate_ = 0.0;
    in_frames_ = out_frames_ = 0;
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
    put_le(h, 16, 4);                                // fmt chunk size
    put_le(h, 1, 2);                                 // PCM
    put_le(h, 2, 2);                                 // channels
    put_le(h, uint32_t(rate), 4);                    // frames per second
    put_le(h, uint32_t(rate) * BYTES_PER_FRAME, 4);  // bytes per second
    put_le(h, BYTES_PER_FRAME, 2);                   // block align
    put_le(h, 16, 2);                                // bits per sample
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
    if (run.start_ns != NEVER && !continues(run)) {
        // A new start: what the conversion before it held back comes out,
        // then silence up to the run's own frame.
        resampler_.finish(scratch_);
        emit(scratch_);
        scratch_.clear();
        silence_until(frame_of(run.start_ns));
        rate_ = run.rate_hz;
        run_start_ns_ = run.start_ns;
        run_frames_ = 0;
    } else if (run.rate_hz != rate_) {
        // The conversion starts again at the new rate, where the last ended.
        rate_ = run.rate_hz;
        run_start_ns_ = NEVER;
        run_frames_ = 0;
    }
    run_frames_ += run.frames.size();
    resampler_.put(run.rate_hz, run.frames, scratch_);
    emit(scratch_);
}

bool WavRecorder::continues(const AudioRun& run) const {
    if (run.rate_hz != rate_ || run_start_ns_ == NEVER || !(rate_ > 0)) return false;
    // Within half a frame of where the run in progress ends: stitching the
    // two conversions apart would bend both edges towards silence.
    const double end_ns = double(run_start_ns_) + double(run_frames_) * 1e9 / rate_;
    return std::fabs(double(run.start_ns) - end_ns) <= 0.5e9 / rate_;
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
