// What the host does with the virtual PC's sound: the cards' runs converted
// to one output rate, and recordings as WAV files placed in virtual time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/files.h"
#include "platform/machine/audio_out.h"

namespace platform::host {

// Every WAV the project writes: 16-bit stereo PCM at this rate.
constexpr int WAV_RATE = 44'100;

// The ratio of a card's rate to an output rate as two whole numbers (at
// most two million each): exact for the cards' rates (1,000,000 ÷ n,
// 617,400 ÷ n, whole Hz), within 0.1 Hz otherwise.
struct RateRatio {
    int in = 0;
    int out = 0;
};
RateRatio rate_ratio(double in_hz, int out_hz);

// Converts the frames of runs at the cards' rates to `out_rate` with
// libsamplerate's band-limited sinc converter (SRC_SINC_MEDIUM_QUALITY),
// whose state runs on across calls, so that how the frames are handed over
// changes nothing in what comes out. One conversion lasts as long as the
// rate stays; a new rate finishes it first. Output frame k is input
// position k × in ÷ out (the converter adds no delay); a conversion gives
// out ⌊input × out ÷ in⌋ frames in all, the input taken as silence beyond
// its ends. Equal rates pass the frames through unchanged.
class Resampler {
public:
    explicit Resampler(int out_rate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    int out_rate() const { return out_rate_; }
    // Appends the frames that can be converted so far to `out` (each needs
    // a few input frames after it).
    void put(double rate_hz, const std::vector<AudioFrame>& frames, std::vector<AudioFrame>& out);
    // Ends the conversion: the rest comes out, ⌊input × out ÷ in⌋ frames in all.
    void finish(std::vector<AudioFrame>& out);

private:
    void start(double rate_hz);
    // Runs `count` input frames (silence when `frames` is null) through the
    // converter, appending what it gives, but never beyond `limit` frames of
    // this conversion.
    void convert(const AudioFrame* frames, size_t count, uint64_t limit, std::vector<AudioFrame>& out);

    int out_rate_;
    double in_rate_ = 0.0;
    RateRatio ratio_;
    struct Converter;
    std::unique_ptr<Converter> converter_;  // libsamplerate's state and buffers
    bool failed_ = false;                   // the converter refused: this conversion is silence
    uint64_t in_frames_ = 0;                // of this conversion
    uint64_t out_frames_ = 0;               // given out of this conversion
};

// A recording of the machine's sound: 16-bit stereo PCM at 44,100 Hz in
// which output frame n is virtual time n ÷ 44,100 s. A run that began at a
// known time starts at that frame (silence before it), unless it begins
// where the run before it ends at the same rate (a card that restarts its
// transfer without a pause), when it goes on in the same conversion; one
// without a time continues the one before. Written under a temporary name,
// given its own once finished.
class WavRecorder {
public:
    WavRecorder();
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return file_.is_open(); }
    // Only the part from `begin_ns` to `end_ns` of virtual time is kept.
    void set_window(uint64_t begin_ns, uint64_t end_ns);
    void add(const AudioRun& run);
    // Takes every run out of `audio`.
    void add_all(AudioOut& audio);
    // Fills up with silence to `end_ns` (or to the window's end, if that is
    // sooner), writes the header and gives the file its name.
    bool finish(uint64_t end_ns, std::string& error);
    // Gives up the recording: the temporary file goes, nothing is named.
    void discard() { file_.discard(); }
    // Frames written so far.
    uint64_t frames() const { return written_; }
    // Whether a write has failed (a full disk, a file-size limit): the
    // recording cannot be whole any more, and finish will say so.
    bool failed() const { return failed_; }
    // "cannot write PATH: reason" for the first failed write.
    std::string failure() const;

private:
    static uint64_t frame_of(uint64_t ns);
    // Whether `run`, which carries its start time, begins where the run in
    // progress ends.
    bool continues(const AudioRun& run) const;
    void emit(const std::vector<AudioFrame>& frames);
    void silence_until(uint64_t frame);
    void write(const void* bytes, size_t n);

    cli::OutputFile file_;
    std::string path_;
    Resampler resampler_;
    double rate_ = 0.0;                      // of the conversion in progress, 0 = none
    uint64_t run_start_ns_ = NEVER;          // virtual time of its first frame, if known
    uint64_t run_frames_ = 0;                // input frames in it so far
    uint64_t position_ = 0;                  // output frame the next converted frame lands on
    uint64_t begin_ = 0, end_ = UINT64_MAX;  // the window, in output frames
    uint64_t written_ = 0;
    std::vector<AudioFrame> scratch_;
    bool failed_ = false;
    int error_ = 0;  // errno of the first failed write
};

// The 44-byte header of a 16-bit stereo PCM WAV of `frames` frames at `rate`.
std::vector<uint8_t> wav_header(uint64_t frames, int rate = WAV_RATE);

}  // namespace platform::host
