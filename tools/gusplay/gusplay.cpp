// gusplay: plays a module on the virtual PC's GF1 or InterWave card through
// the GUS driver, in virtual time, and writes what the card puts out as a
// WAV file; it also measures how far the card's frequency controls are from
// the pitches the replay asks for.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "authoring/preview.h"
#include "cli/command_line.h"
#include "cli/files.h"
#include "platform/boot.h"
#include "platform/machine/gus.h"
#include "platform/machine/machine.h"
#include "platform/memory.h"
#include "sound/gus_driver.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/timer.h"

namespace {

constexpr const char* PROGRAM = "gusplay";
// The same port goes into the machine's settings and into the driver's device record, so the
// driver looks for the card where the machine has put it.
constexpr uint16_t PORT = 0x240;
constexpr uint32_t MASTER_VOLUME = 13;
constexpr double MAX_SECONDS = 3600;

// Pitch error of the card against the replay, over every millisecond and
// sounding channel.
struct PitchError {
    // The largest deviation by size, its sign dropped. The RMS of the final report is the square
    // root of sum_squares / count.
    double worst_cents = 0;
    double sum_squares = 0;
    uint64_t count = 0;
};

// Adds one reading for each channel that passes the tests. The main loop calls it after each step
// of at most a millisecond, so the count comes out in voice-milliseconds.
void measure_pitch(const sound::PlayerState& p, const platform::Gus& card, PitchError& e) {
    double rate = card.output_rate();
    for (uint32_t ch = 0; ch < p.header.channel_count; ++ch) {
        const sound::ChannelState& c = p.channels[ch];
        if (!(c.voice_flags & sound::VOICE_PLAYING)) continue;
        // Channels and card voices run in opposite order: with 4 channels, channel 0 is voice 3
        // and channel 3 is voice 0.
        const platform::gus::Voice& v = card.voice(int(p.header.channel_count - 1 - ch));
        if (!v.running() || c.pitch_step != v.frequency) continue;  // stopped, or not yet reprogrammed
        // Both in frames of the sample as stored (a thinned sample's replay
        // frequency is lowered by its shift already); the card moves
        // (FC >> 1) / 512 frames per output frame.
        double asked = p.output_frequency[ch] / 256.0;
        // The shift drops the lowest bit of the frequency register, so 1024 and 1025 both move one
        // frame per output frame and play at exactly the card's rate. That rounding is part of the
        // error measured here.
        double played = double(v.frequency >> 1) / 512.0 * rate;
        // The logarithm below needs a ratio above zero.
        if (asked <= 0 || played <= 0) continue;
        // An octave is 1200 cents: a voice at twice the frequency asked for gives +1200, one that
        // is 1% too fast about +17.
        double cents = 1200 * std::log2(played / asked);
        e.worst_cents = std::max(e.worst_cents, std::abs(cents));
        e.sum_squares += cents * cents;
        ++e.count;
    }
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl(
        PROGRAM,
        "Plays a module in the player's compact layout on the virtual PC's GF1 or InterWave card "
        "through the GUS driver and writes the card's output as a 16-bit stereo WAV file at the "
        "card's own rate (rounded to whole hertz in the header).");
    std::string input, output, card_name = "gus";
    double seconds = 60;
    uint32_t dram_kib = 1024;
    int volume = 63;
    cl.argument("input", input, "module file to play");
    cl.argument("output", output, "WAV file to write");
    cl.choice("--card", card_name, {"gus", "interwave"}, "the card: gus (GF1, default) or interwave");
    cl.whole("--dram", dram_kib, 0, 16384, "the card's sample memory in KiB (default 1024)");
    cl.number("--seconds", seconds, {0, MAX_SECONDS, true}, "song time to play (default 60)");
    cl.whole("--volume", volume, 0, 64, "global volume, as music_start sets it (default 63)");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    std::vector<uint8_t> module;
    std::string error;
    if (!cli::read_file(input, module, error)) return cli::fail(PROGRAM, error);
    // The check has to come before module_load and the sample walk further down, which follows
    // offsets in the file without testing them itself.
    sound::ModuleCheck check;
    if (!sound::module_check(module.data(), module.size(), check)) {
        return cli::fail(PROGRAM, input + ": not a valid module: " + check.message);
    }

    bool interwave = card_name == "interwave";
    platform::Settings settings;
    settings.echo_console = false;
    settings.sound = {interwave ? platform::SoundCardKind::InterWave : platform::SoundCardKind::Gus,
                      PORT,
                      11,
                      1,
                      0,
                      dram_kib};
    platform::boot(settings);
    platform::Machine& m = platform::machine();
    // The cast relies on the settings above, which fit either a GF1 or an InterWave; both are
    // handled through the Gus class.
    auto* card = static_cast<platform::Gus*>(m.sound_card());

    // As the sound start-up and the music start do it.
    auto player = std::make_unique<sound::PlayerState>();
    player->device_type = sound::DEVICE_GUS;
    sound::DeviceRecord& record = player->device_records[sound::DEVICE_GUS];
    record.base_port = PORT;
    record.variant = interwave ? 1 : 0;
    // A probe result of 0 means that no usable card answered.
    if (sound::gus_driver.probe(record) == 0) {
        return cli::fail(PROGRAM, "the card fails its memory test (--dram " + std::to_string(dram_kib) + ")");
    }
    sound::timer_reset();
    sound::timer_install();
    platform::HighBlock block = platform::alloc_high(record.driver_memory_size);
    if (block.failed) return cli::fail(PROGRAM, "no memory for the driver");
    // The driver's memory begins with the device record and is zero behind it. Clearing comes
    // first, as it would otherwise wipe the copied record. From here on the driver calls get this
    // copy, not the entry in the player's table.
    std::memset(block.address, 0, record.driver_memory_size);
    std::memcpy(block.address, &record, sizeof record);
    auto* device = reinterpret_cast<sound::DeviceRecord*>(block.address);
    sound::player_attach(player.get(), device, &sound::gus_driver);
    sound::gus_driver.init(*device, platform::LowBlock{});
    sound::gus_driver.set_master_volume(*device, MASTER_VOLUME);
    sound::module_load(module.data(), *player);
    // Set after module_load, so that loading cannot replace the volume chosen on the command line.
    player->global_volume = volume;

    uint32_t reduced = 0, not_loaded = 0, samples = 0;
    // Instruments count from 1 while the tables start at 0; an entry of 0 is an instrument without
    // data and is passed over.
    for (uint32_t i = 1; i <= player->header.instrument_count; ++i) {
        uint32_t ins = player->instrument_table[i - 1];
        if (ins == 0) continue;
        uint32_t s = player->first_sample_table[i - 1];
        // The instrument's first byte is its number of samples. Each sample starts with the 32-bit
        // distance to the next: one at offset 1000 that holds 300 is followed by one at 1300.
        for (uint32_t k = 0; k < module[ins]; ++k, s += sound::read_u32(module.data() + s)) {
            ++samples;
            if (sound::read_u32(module.data() + s + sound::SAMPLE_DEVICE_ADDRESS) == sound::NOT_LOADED)
                ++not_loaded;
            if (module[s + sound::SAMPLE_FLAGS] & sound::SAMPLE_REDUCED) ++reduced;
        }
    }

    PitchError pitch;
    std::vector<int16_t> frames;
    double rate = 0;
    // Empties the machine's audio queue into `frames`, left and right interleaved, holding the
    // device mutex meanwhile. The rate of the last run taken is the one that reaches the WAV
    // header.
    auto collect = [&] {
        std::lock_guard lock(m.device_mutex);
        platform::AudioRun run;
        while (m.audio.take(run)) {
            // A rate of 0 means that no run has arrived yet, so the first one sets it without a
            // warning.
            if (rate != 0 && run.rate_hz != rate)
                std::fprintf(stderr, "%s: the card changed its rate\n", PROGRAM);
            rate = run.rate_hz;
            for (auto f : run.frames) {
                frames.push_back(f.left);
                frames.push_back(f.right);
            }
        }
    };
    // Counted from the present virtual time, so what the set-up took does not shorten the song.
    uint64_t end = m.now() + uint64_t(seconds * double(platform::NS_PER_SECOND));
    while (m.now() < end) {
        // Steps of a millisecond, the last one cut to fit: 0.0025 seconds run as 1, 1 and 0.5 ms.
        m.advance_to(std::min(end, m.now() + platform::NS_PER_MS));
        measure_pitch(*player, *card, pitch);
        collect();
    }
    sound::replay_request_stop(*player);
    // The request does not stop the replay at once; interrupts must go on until the state reads
    // STOPPED. The limit of 200 keeps the program from waiting forever. The driver and the timer
    // are taken down only afterwards.
    for (int i = 0; i < 200 && player->play_state.load() != sound::STOPPED; ++i) m.wait_for_interrupt();
    sound::gus_driver.shutdown(*device);
    sound::timer_remove();
    // Fetches what the card put out while the replay was stopping, so the file can run a little
    // past the time asked for.
    collect();

    if (!authoring::write_wav(output, frames, uint32_t(std::lrint(rate)), error))
        return cli::fail(PROGRAM, error);
    // `frames` holds two values per stereo frame, hence the halving: 88,200 values at 44,100 Hz
    // are one second. Without any pitch reading the RMS is given as 0.
    std::printf(
        "%s: %s with %u KiB, %.2f Hz, %zu frames (%.2f s); %u samples, %u thinned, %u not loaded; "
        "pitch against the replay: worst %.1f cents, RMS %.1f cents over %llu voice-milliseconds\n",
        output.c_str(), interwave ? "InterWave" : "GF1", card->dram_fitted_bytes() / 1024, rate,
        frames.size() / 2, double(frames.size()) / 2 / rate, samples, reduced, not_loaded, pitch.worst_cents,
        pitch.count ? std::sqrt(pitch.sum_squares / double(pitch.count)) : 0.0,
        (unsigned long long)pitch.count);
    return cli::EXIT_OK;
}
