// The preview render: the replay engine on a driver of its own, whole ticks
// mixed with the Sound Blaster forms' arithmetic (16-bit stereo with its
// volume ramps and pan law; 8-bit stereo and mono through the volume and
// clip tables).
#include "authoring/preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/files.h"
#include "platform/little_endian.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/sound_driver.h"

namespace authoring {

namespace {

using namespace sound;

// The ramps divide by this with literal shifts of 6 and a factor of 64, so the three have to
// change together.
constexpr uint32_t RAMP_FRAMES = 64;
constexpr int32_t CLIP_LOW_8 = -236, CLIP_HIGH_8 = 235;  // sums that reach 0 and 255 at master 13

// The preview driver: every sample "loaded" at the module offset of its
// frame data, a pitch scale for the output rate, and the tick length taken
// from the tick rate.
struct PreviewDriver {
    uint32_t rate = 44'100;
    uint32_t frames_per_tick = 882;
    // Written by preview_tick_rate and read by render_preview before each tick is played.
    uint32_t next_frames_per_tick = 882;
};
// The driver callbacks receive no pointer to the preview's own data, so it lives at file scope.
// Two renders must therefore not run at the same time.
PreviewDriver preview_driver;

int preview_probe(DeviceRecord&) { return 1; }
void preview_init(DeviceRecord&, const platform::LowBlock&) {}
void preview_shutdown(DeviceRecord&) {}
// Ignored, because the mixer takes its master volume from PreviewOptions.
void preview_master(DeviceRecord&, uint32_t) {}

void preview_load_samples(DeviceRecord&, PlayerState& p) {
    load_samples_in_place(p, player_module());
    // 2^40 needs the 64-bit type. At 44,100 the scale is 24,932,236; the rate must be above 256
    // for the quotient to fit 32 bits.
    p.pitch_scale = uint32_t((uint64_t(1) << 40) / preview_driver.rate);
}

void preview_tick_rate(DeviceRecord&, uint32_t rate) {
    // `rate` is in ticks per second times 65,536, and must not be 0. At 50 ticks, 3,276,800, the
    // result is 44,100 * 65,536 / 3,276,800 = 882 frames. Longer ticks are cut to 3,750 frames.
    preview_driver.next_frames_per_tick =
        std::min<uint32_t>(uint32_t(uint64_t(preview_driver.rate) * 65'536 / rate), 3'750);
}

const SoundDriver PREVIEW_DRIVER = {&preview_probe,  &preview_init,         &preview_shutdown,
                                    &preview_master, &preview_load_samples, &preview_tick_rate};

// A mixer voice: positions in frames from the start of the sample's data.
struct Voice {
    // Points into render_preview's copy of the module, so it is valid only as long as that copy.
    const uint8_t* data = nullptr;
    bool wide = false;
    uint32_t flags = 0;
    uint32_t loop_start = 0, loop_end = 0;
    int64_t position = 0;  // 16.16 frames
    // A fresh voice counts as ended, which keeps `data` from being read before start() has set it.
    int direction = MIX_ENDED;

    // 8-bit data is multiplied by 256 so that both sample widths reach the mixer at the same
    // scale.
    int32_t frame(int64_t k) const {  // as a 16-bit value
        if (wide) return int16_t(read_u16(data + 2 * k));
        return int32_t(int8_t(data[k])) * 256;
    }
    int32_t frame8(int64_t k) const {  // 8-bit forms: the high byte
        if (wide) return int8_t(data[2 * k + 1]);
        return int8_t(data[k]);
    }
};

// One mixer serves a whole render: the voices keep their positions from tick to tick, so ticks
// must be mixed in order and none left out.
class Mixer {
public:
    Mixer(const PreviewOptions& o, const uint8_t* module) : o_(o), module_(module) {
        // Row v scales a signed byte by v / 32, rounding down; row 32 leaves it unchanged. With v
        // = 16, -3 becomes -48 >> 5 = -2. mix8 uses the same table for its interpolation weights
        // and its volumes.
        for (int v = 0; v <= 32; ++v)
            for (int s = -128; s < 128; ++s) volume_table_[v][uint8_t(s)] = int8_t((s * v) >> 5);
    }

    // Mixes one tick of every channel and appends it to `out`; each
    // channel's energy is added to `energy`.
    void tick(PlayerState& p, uint32_t frames, std::vector<int16_t>& out, uint64_t& clipped,
              std::vector<double>& energy) {
        std::vector<int64_t> sum_left(frames, 0), sum_right(frames, 0);
        for (uint32_t ch = 0; ch < p.header.channel_count; ++ch) {
            // Each channel is mixed alone into the scratch buffers so that its energy can be
            // measured before it joins the sums.
            left_.assign(frames, 0);
            right_.assign(frames, 0);
            if (o_.form == MixForm::Stereo16) mix16(p.channels[ch], voices_[ch], frames);
            else mix8(p.channels[ch], voices_[ch], frames);
            // A masked channel is still mixed first, so its voice position and channel state move
            // on as usual; only its sound and energy are left out.
            if (!(o_.channel_mask >> ch & 1)) continue;
            double e = 0;
            for (uint32_t i = 0; i < frames; ++i) {
                sum_left[i] += left_[i];
                sum_right[i] += right_[i];
                // mix8 fills only the left buffer for Mono8, so that value counts for both sides.
                // This matches levels_table, which divides by two values per frame.
                double l = output_units(left_[i]),
                       r = output_units(o_.form == MixForm::Mono8 ? left_[i] : right_[i]);
                e += l * l + r * r;
            }
            energy[ch] += e;
        }
        // From here left_ and right_ hold the sums of all mixed channels; the next tick clears
        // them again.
        left_.swap(sum_left);
        right_.swap(sum_right);
        for (uint32_t i = 0; i < frames; ++i) {
            if (o_.form == MixForm::Stereo16) {
                for (int64_t e : {left_[i], right_[i]}) {
                    int64_t v = e >> 10;
                    // Counted before the clamp and per side, so one frame can add two.
                    if (v < -32'768 || v > 32'767) ++clipped;
                    out.push_back(int16_t(std::clamp<int64_t>(v, -32'768, 32'767)));
                }
            } else {
                int64_t sums[2] = {left_[i], o_.form == MixForm::Mono8 ? left_[i] : right_[i]};
                // Mono writes its value to both output sides but counts a clipped one once.
                for (int k = 0; k < (o_.form == MixForm::Mono8 ? 1 : 2); ++k)
                    if (sums[k] >= CLIP_HIGH_8 || sums[k] <= CLIP_LOW_8) ++clipped;
                for (int64_t s : sums) {
                    int64_t x = std::clamp<int64_t>(s, -4096, 4095);
                    // This gives an unsigned byte around 128. At master 13 a sum of 100 becomes
                    // (1,300 * 2,731 >> 16) + 128 = 182, written as 54 * 256 = 13,824; a sum of
                    // 235 reaches 255.
                    int64_t b = std::clamp<int64_t>(((x * o_.master_volume * 2731) >> 16) + 128, 0, 255);
                    out.push_back(int16_t((b - 128) * 256));
                }
            }
        }
    }

private:
    // A mix sum in output units (1/32,768 of full scale), before clipping.
    double output_units(int64_t sum) const {
        // With no clamp here, a channel that is too loud on its own shows a level above full
        // scale.
        if (o_.form == MixForm::Stereo16) return double(sum >> 10);
        return double((sum * o_.master_volume * 2731) >> 16) * 256.0;
    }

    void start(const ChannelState& c, Voice& v) {
        uint32_t base = c.sample + SAMPLE_HEADER_SIZE;
        v.data = module_ + base;
        v.flags = c.sample_flags;
        v.wide = (c.sample_flags & SAMPLE_16BIT) != 0;
        // The address differences serve as frame numbers for both sample widths; frame() doubles
        // them to reach 16-bit data.
        v.loop_start = c.loop_start_address - base;
        v.loop_end = c.loop_end_address - base;
        // The start address is separate from the sample's base, so a note may begin inside the
        // sample.
        v.position = int64_t(c.start_address - base) << 16;
        v.direction = MIX_FORWARDS;
    }

    // Moves the voice across its loop points before a frame is read; a
    // sample without a loop ends on its first guard frame.
    static void bound(Voice& v) {
        const int64_t end = int64_t(v.loop_end) << 16, start = int64_t(v.loop_start) << 16;
        // A step longer than the loop can cross it several times, hence the repeat; the limit of
        // 64 keeps a tiny or empty loop from spinning forever.
        for (int guard = 0; guard < 64; ++guard) {
            if (v.direction == MIX_FORWARDS && v.position > end) {
                if (!(v.flags & SAMPLE_LOOP)) {
                    v.position = end;
                    v.direction = MIX_ENDED;
                } else if (v.flags & SAMPLE_PINGPONG) {
                    // Overshoot is mirrored at the end: with end 200, position 203.5 becomes 196.5
                    // going backwards. A plain loop from 100 to 200 would instead go to 103.5.
                    v.position = 2 * end - v.position;
                    v.direction = MIX_BACKWARDS;
                } else {
                    v.position -= end - start;
                }
            } else if (v.direction == MIX_BACKWARDS && v.position < start) {
                v.position = 2 * start - v.position;
                v.direction = MIX_FORWARDS;
            } else {
                return;
            }
        }
    }

    // The step is in 16.16 frames: 65,536 moves one sample frame per output frame, 32,768 half of
    // one. An ended voice stays where it is.
    static void advance(Voice& v, uint32_t step) {
        if (v.direction == MIX_FORWARDS) v.position += step;
        else if (v.direction == MIX_BACKWARDS) v.position -= step;
    }

    // 16-bit stereo: ramps out a stopped voice, ramps towards this tick's
    // volumes over the first 64 frames, interpolates linearly.
    void mix16(ChannelState& c, Voice& v, uint32_t frames) {
        // This must come before start(), which overwrites the voice: the old note fades out with
        // its last volumes and step while the new one ramps up in the same buffers.
        if ((c.voice_flags & VOICE_STOP) && v.direction != MIX_ENDED)
            ramp_out(v, int32_t(c.prev_left_volume), int32_t(c.prev_right_volume), c.mix_step, frames);
        if (!(c.voice_flags & (VOICE_PLAYING | VOICE_START))) return;
        int32_t vol = int32_t(c.final_volume * o_.master_volume >> 3);
        int32_t fp = int32_t(c.final_panning);
        // The pan law is quadratic, with fp from 0 (left) to 256 (right). In the middle, 128, each
        // side gets (65,536 - 16,384) / 65,536, or 75% of vol; at either end the far side gets 0.
        int32_t left = int32_t((int64_t(65'536 - fp * fp) * vol) >> 16);
        int32_t right = int32_t((int64_t(65'536 - (256 - fp) * (256 - fp)) * vol) >> 16);
        // Kept in the channel so that a stop in a later tick can fade the note at the pitch it was
        // last mixed with.
        c.mix_step = c.pitch_step;
        int32_t from_left, from_right;
        if (c.voice_flags & VOICE_START) {
            start(c, v);
            // A new note rises from silence, which avoids a click at its first frame.
            from_left = from_right = 0;
        } else if (v.direction == MIX_ENDED) {
            // The voice ran out in an earlier tick; clearing the flag here is how the channel
            // state learns of it.
            c.voice_flags &= uint8_t(~VOICE_PLAYING);
            return;
        } else {
            from_left = int32_t(c.prev_left_volume);
            from_right = int32_t(c.prev_right_volume);
        }
        c.left_volume = uint32_t(left);
        c.right_volume = uint32_t(right);
        for (uint32_t i = 0; i < frames; ++i) {
            int32_t l = left, r = right;
            if (i < RAMP_FRAMES && (from_left != left || from_right != right)) {
                // Linear from the old volume to the new: from 0 to 100, frame 0 gives 0, frame 32
                // gives 50 and frame 63 gives 98. From frame 64 on the target is used directly.
                l = (from_left * 64 - int32_t(i) * (from_left - left)) >> 6;
                r = (from_right * 64 - int32_t(i) * (from_right - right)) >> 6;
            }
            // The order matters: bound() puts the position inside the sample, then the frame is
            // read, then the voice advances. A voice that ends here repeats its last frame for the
            // rest of the tick.
            bound(v);
            int32_t s = sample16(v);
            left_[i] += int64_t(s) * l;
            right_[i] += int64_t(s) * r;
            if (v.direction != MIX_ENDED) advance(v, c.mix_step);
        }
    }

    void ramp_out(Voice& v, int32_t left, int32_t right, uint32_t step, uint32_t frames) {
        for (uint32_t i = 0; i < RAMP_FRAMES && i < frames; ++i) {
            // The weight falls from 64 to 1, so the first frame has the full old volume and the
            // last 1/64 of it. A tick shorter than 64 frames cuts the fade short.
            int32_t k = int32_t(RAMP_FRAMES - i);
            bound(v);
            int32_t s = sample16(v);
            left_[i] += (int64_t(s) * left * k) >> 6;
            right_[i] += (int64_t(s) * right * k) >> 6;
            if (v.direction != MIX_ENDED) advance(v, step);
        }
    }

    static int32_t sample16(const Voice& v) {
        int64_t k = v.position >> 16;
        int32_t f = int32_t(v.position & 0xFFFF);
        // Frame k + 1 is read even when the fraction is 0, so the data must reach one frame past
        // loop_end. With a = 1,000, b = 2,000 and a fraction of a quarter, 16,384, the result is
        // 1,250.
        int32_t a = v.frame(k), b = v.frame(k + 1);
        return a + int32_t((int64_t(b - a) * f) >> 16);
    }

    // 8-bit forms: table interpolation with 32 weights, volume in 33 steps.
    void mix8(ChannelState& c, Voice& v, uint32_t frames) {
        // There are no ramps in the 8-bit forms: a channel that is neither playing nor starting is
        // silent at once.
        if (!(c.voice_flags & (VOICE_PLAYING | VOICE_START))) return;
        c.mix_step = c.pitch_step;
        if (c.voice_flags & VOICE_START) start(c, v);
        if (v.direction == MIX_ENDED) return;
        uint32_t fv = c.final_volume, fp = std::min<uint32_t>(c.final_panning, 255);
        uint32_t left = fv, right = fv;
        // Only the far side is turned down. With fv = 200, panning 64 gives left 200 and right
        // 100, and panning 191 gives left 100 and right 200.
        if (fp < 128) right = fv * fp >> 7;
        else left = fv * (255 - fp) >> 7;
        for (uint32_t i = 0; i < frames; ++i) {
            bound(v);
            int64_t k = v.position >> 16;
            uint32_t w = uint32_t(v.position & 0xFFFF) >> 11;  // 0..31
            // The two weights add up to 32, so the sum always fits a signed byte.
            int32_t s =
                volume_table_[w][uint8_t(v.frame8(k + 1))] + volume_table_[32 - w][uint8_t(v.frame8(k))];
            uint8_t sb = uint8_t(int8_t(s));
            if (o_.form == MixForm::Mono8) {
                // The table has 33 rows, so final_volume must stay below 264.
                left_[i] += volume_table_[fv >> 3][sb];
            } else {
                left_[i] += volume_table_[left >> 3][sb];
                right_[i] += volume_table_[right >> 3][sb];
            }
            if (v.direction != MIX_ENDED) advance(v, c.mix_step);
        }
    }

    // Held by reference, as the module is by pointer: both must outlive the mixer.
    const PreviewOptions& o_;
    const uint8_t* module_;
    std::array<std::array<int8_t, 256>, 33> volume_table_{};
    std::array<Voice, MAX_CHANNELS> voices_{};
    std::vector<int64_t> left_, right_;
};

}  // namespace

bool render_preview(const std::vector<uint8_t>& module, const PreviewOptions& options, PreviewResult& result,
                    std::string& error) {
    result = PreviewResult{};
    // The loader and player work on this copy, so the caller's module stays as it was.
    std::vector<uint8_t> bytes = module;
    auto player = std::make_unique<PlayerState>();
    DeviceRecord device{};
    // Set before the load, because the callbacks read the rate. The tick length starts at 0, so a
    // tick rate has to arrive before `total` can grow.
    preview_driver = PreviewDriver{options.rate, 0, 0};
    player_attach(player.get(), &device, &PREVIEW_DRIVER);
    ModuleCheck check;
    if (!module_load_checked(bytes.data(), bytes.size(), *player, check)) {
        error = std::string("not a valid module: ") + check.message;
        // Detached on every way out, because the player and device are locals that end with this
        // function.
        player_attach(nullptr, nullptr, nullptr);
        return false;
    }
    player->global_volume = options.global_volume;
    Mixer mixer(options, bytes.data());
    uint64_t total = 0;
    const uint64_t limit = options.seconds > 0 ? uint64_t(options.seconds * options.rate) : UINT64_MAX;
    const uint32_t last_order = player->header.song_length - 1;
    result.position_frames.assign(player->header.song_length, 0);
    result.position_channel_energy.assign(player->header.song_length, std::vector<double>(MAX_CHANNELS, 0.0));
    bool at_last = false;
    // The cap of one hour ends a song that never meets the stop condition below.
    while (total < limit && total < uint64_t(3'600) * options.rate) {
        // Read before replay_tick(), so a tempo change made in a tick counts from the next one.
        uint32_t frames = preview_driver.next_frames_per_tick;
        bool row_start = player->tick == 0;
        replay_tick();
        if (options.seconds <= 0 && row_start) {
            // Once through: stop when the song, having played its last
            // order, comes back to the start of its restart position.
            if (at_last && player->played_position == player->header.restart_position &&
                player->played_row == 0)
                break;
            // Set after the test above, so a song whose restart position is its last order is not
            // stopped on first reaching it. The break comes before mixing, so the repeated row is
            // not heard.
            if (player->played_position == last_order) at_last = true;
        }
        // The last tick is shortened so that the render ends exactly on the limit.
        frames = uint32_t(std::min<uint64_t>(frames, limit - total));
        uint32_t position = std::min(player->played_position, last_order);
        mixer.tick(*player, frames, result.frames, result.clipped, result.position_channel_energy[position]);
        result.position_frames[position] += frames;
        total += frames;
    }
    result.seconds = double(total) / options.rate;
    player_attach(nullptr, nullptr, nullptr);
    return true;
}

std::string levels_table(const PreviewResult& result, uint32_t channels) {
    auto db = [](double energy, double frames) {
        if (frames <= 0 || energy <= 0) return std::string("    -");
        char b[16];
        // The energy covers two sides, hence 2 * frames for the mean square. A steady 16,384 on
        // both sides gives a ratio of 0.25, shown as -6. Zero energy was returned as a dash above,
        // since its logarithm is infinite.
        std::snprintf(b, sizeof b, "%5.0f", 10.0 * std::log10(energy / (2.0 * frames) / (32768.0 * 32768.0)));
        return std::string(b);
    };
    std::string out = "pos";
    // `channels` must not exceed MAX_CHANNELS, the length of each position's energy list.
    for (uint32_t ch = 0; ch < channels; ++ch) {
        char b[16];
        std::snprintf(b, sizeof b, "%5u", ch);
        out += b;
    }
    out += "\n";
    std::vector<double> total(channels, 0.0);
    double frames = 0;
    for (size_t pos = 0; pos < result.position_frames.size(); ++pos) {
        char b[32];
        std::snprintf(b, sizeof b, "%3zu", pos);
        out += b;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            out += db(result.position_channel_energy[pos][ch], double(result.position_frames[pos]));
            total[ch] += result.position_channel_energy[pos][ch];
        }
        frames += double(result.position_frames[pos]);
        out += "\n";
    }
    out += "all";
    // The last row comes from summed energy and frames, so long positions weigh more than short
    // ones; averaging the decibel values would be wrong.
    for (uint32_t ch = 0; ch < channels; ++ch) out += db(total[ch], frames);
    return out + "\n";
}

bool write_wav(const std::string& path, const std::vector<int16_t>& frames, uint32_t rate,
               std::string& error) {
    using platform::append_u16;
    using platform::append_u32;
    auto text = [](std::vector<uint8_t>& out, const char* t) {
        out.insert(out.end(), t, t + std::strlen(t));
    };
    // `frames` holds single values, two per stereo frame, at two bytes each. The size field is 32
    // bits, so the data must stay below 4 GiB.
    uint32_t data_bytes = uint32_t(frames.size() * 2);
    std::vector<uint8_t> wav;
    wav.reserve(44 + data_bytes);
    text(wav, "RIFF");
    // The size of everything after this field: the 44-byte header less its first 8 bytes, plus the
    // data.
    append_u32(wav, 36 + data_bytes);
    text(wav, "WAVEfmt ");
    append_u32(wav, 16);
    append_u16(wav, 1);  // PCM
    append_u16(wav, 2);
    append_u32(wav, rate);
    // Bytes per second, at two channels of two bytes: 176,400 for a rate of 44,100.
    append_u32(wav, rate * 4);
    append_u16(wav, 4);
    append_u16(wav, 16);
    text(wav, "data");
    append_u32(wav, data_bytes);
    for (int16_t s : frames) append_u16(wav, uint16_t(s));
    return cli::write_file(path, wav, error);
}

}  // namespace authoring
