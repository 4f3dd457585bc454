// Rate conversion of the cards' output (SDL_AudioStream) and WAV recording.
#include "platform/host/audio_convert.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

namespace platform::host {

namespace {

// SDL_AudioStream refuses rates from about 2,097,152 Hz up.
constexpr int64_t MAX_STREAM_RATE = 2'000'000;
constexpr int MAX_RATE_DENOMINATOR = 1'000;
// Silence fed behind the last input frame when a conversion ends, so that
// the resampler lets go of every frame it holds back for its filter.
constexpr uint64_t FLUSH_PADDING_FRAMES = 4'096;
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

Resampler::Resampler(int out_rate) : out_rate_(out_rate) {}

Resampler::~Resampler() {
    if (stream_) SDL_FreeAudioStream(stream_);
}

void Resampler::take(std::vector<AudioFrame>& out, uint64_t most) {
    if (!stream_) return;
    AudioFrame buffer[1024];
    while (most > 0) {
        int want = int(std::min<uint64_t>(most, std::size(buffer)));
        int got = SDL_AudioStreamGet(stream_, buffer, want * BYTES_PER_FRAME);
        if (got <= 0) break;
        int n = got / BYTES_PER_FRAME;
        out.insert(out.end(), buffer, buffer + n);
        out_frames_ += uint64_t(n);
        most -= uint64_t(n);
    }
}

void Resampler::put(double rate_hz, const std::vector<AudioFrame>& frames, std::vector<AudioFrame>& out) {
    if (frames.empty()) return;
    if (rate_hz != in_rate_) {
        finish(out);
        in_rate_ = rate_hz;
        ratio_ = rate_ratio(rate_hz, out_rate_);
        if (ratio_.in != ratio_.out) {
            stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, ratio_.in, AUDIO_S16SYS, 2, ratio_.out);
        }
    }
    in_frames_ += frames.size();
    if (!stream_) {
        // The same rate (or a stream SDL would not make): frames as they are.
        out.insert(out.end(), frames.begin(), frames.end());
        out_frames_ += frames.size();
        return;
    }
    SDL_AudioStreamPut(stream_, frames.data(), int(frames.size() * BYTES_PER_FRAME));
    take(out, UINT64_MAX);
}

void Resampler::finish(std::vector<AudioFrame>& out) {
    if (stream_) {
        uint64_t expected = in_frames_ * uint64_t(ratio_.out) / uint64_t(ratio_.in);
        std::vector<AudioFrame> zeros(FLUSH_PADDING_FRAMES + uint64_t(ratio_.in) / uint64_t(ratio_.out));
        SDL_AudioStreamPut(stream_, zeros.data(), int(zeros.size() * BYTES_PER_FRAME));
        SDL_AudioStreamFlush(stream_);
        if (out_frames_ < expected) take(out, expected - out_frames_);
        // Whatever the resampler still lacks comes out as silence.
        if (out_frames_ < expected) out.resize(out.size() + (expected - out_frames_));
        SDL_FreeAudioStream(stream_);
        stream_ = nullptr;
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
    std::vector<uint8_t> header = wav_header(0);
    failed_ = std::fwrite(header.data(), 1, header.size(), file_.stream()) != header.size();
    return true;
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
        failed_ = failed_ || std::fwrite(bytes, 1, 4, file_.stream()) != 4;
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
    if (failed_ || std::fseek(file_.stream(), 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_.stream()) != header.size()) {
        failed_ = true;
    }
    if (failed_) {
        int err = errno;
        file_.discard();
        error = "cannot write " + path_ + ": " + (err ? std::strerror(err) : "the write failed");
        return false;
    }
    return file_.commit(error);
}

}  // namespace platform::host
