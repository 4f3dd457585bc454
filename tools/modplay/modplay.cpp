// modplay: plays a module, or an XM file converted in memory, on the replay
// engine. By default through the chosen sound card of the virtual PC to the
// host's audio device in real time; --wav renders it in stepped time into a
// WAV file; --trace plays it once on the silent stand-in driver and prints
// what the replay hands the driver every tick; --info describes the module.
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "authoring/song.h"
#include "authoring/xm.h"
#include "cli/command_line.h"
#include "cli/files.h"
#include "platform/boot.h"
#include "platform/host/audio_convert.h"
#include "platform/host/audio_device.h"
#include "platform/host/host.h"
#include "platform/machine/gus.h"
#include "platform/machine/machine.h"
#include "platform/machine/sound_blaster.h"
#include "platform/system.h"
#include "sound/mixer.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/sb_driver.h"
#include "sound/sound_start.h"
#include "sound/timer.h"

namespace {

constexpr const char* PROGRAM = "modplay";
// Longest song time a trace or a play runs when no --seconds is given.
constexpr double DEFAULT_LIMIT_SECONDS = 3600.0;
// The most --seconds takes: far beyond any song, and its nanoseconds (1e16)
// far inside the 64-bit clock.
constexpr double MAX_LIMIT_SECONDS = 1e7;
constexpr uint32_t MAX_LOOPS = 1000;
// Trace flag: the voice's sample has no loop and has played to its end.
constexpr uint8_t TRACE_SAMPLE_ENDED = 0x10;
// A player plays at full global volume unless told (the intro gives 63).
constexpr uint32_t PLAY_VOLUME = 64;
uint32_t play_volume = PLAY_VOLUME;

// Where the song is, tick by tick, and where it ends: at the first row read
// again that no pattern loop repeats (the song played once), or, with
// `loops`, at the loops-th return to that row after it.
struct SongWatch {
    sound::PlayerState* player = nullptr;
    uint32_t loops = 0;
    bool started = false, done = false;
    const char* reason = "";
    uint32_t tick_before = 0;
    bool playing_before = false;
    bool loop_running = false;
    std::bitset<sound::MAX_ORDERS * sound::MAX_PATTERN_ROWS> visited;
    bool have_return = false;
    size_t return_key = 0;
    uint32_t returns = 0;
    uint64_t ticks = 0, rows = 0;
    // Virtual times at which the first tick and the end are heard (the
    // card's output lags the replay by what is mixed ahead).
    std::atomic<uint64_t> start_ns{0}, end_ns{UINT64_MAX};
    // Trace output (null: none).
    std::FILE* trace = nullptr;
};
SongWatch watch;

uint64_t heard_at() { return platform::machine().now() + sound::sb_output_lag_ns(); }

void before_tick() {
    const sound::PlayerState& p = *watch.player;
    watch.tick_before = p.tick;
    watch.playing_before = p.play_state.load() == sound::PLAYING;
    // A pattern loop is running while any channel still has passes left.
    watch.loop_running = false;
    for (uint32_t ch = 0; ch < p.header.channel_count; ++ch)
        watch.loop_running = watch.loop_running || p.channels[ch].loop_count > 0;
}

void after_tick() {
    if (watch.done || !watch.playing_before) return;
    const sound::PlayerState& p = *watch.player;
    if (!watch.started) {
        watch.started = true;
        watch.start_ns = heard_at();
    }
    uint32_t pos = p.played_position, row = p.played_row;
    if (watch.tick_before == 0) {
        // A row was read: the song ends before one already played, unless a
        // pattern loop replays it on purpose.
        size_t key =
            size_t(pos % sound::MAX_ORDERS) * sound::MAX_PATTERN_ROWS + row % sound::MAX_PATTERN_ROWS;
        bool again = watch.have_return ? key == watch.return_key : watch.visited[key] && !watch.loop_running;
        if (again) {
            watch.have_return = true;
            watch.return_key = key;
            if (++watch.returns > watch.loops) {
                watch.done = true;
                watch.reason = "the song returns to a row already played";
                watch.end_ns = heard_at();
                return;
            }
        }
        watch.visited[key] = true;
        ++watch.rows;
    }
    ++watch.ticks;
    if (!watch.trace) return;
    for (uint32_t ch = 0; ch < p.header.channel_count; ++ch) {
        const sound::ChannelState& c = p.channels[ch];
        if (!(c.voice_flags & (sound::VOICE_PLAYING | sound::VOICE_START))) continue;
        // The stand-in follows each voice as a mixer would play it: a sample
        // that has run out before this tick is flagged (a new note is not).
        uint8_t flags = c.voice_flags;
        if (!(flags & sound::VOICE_START) && c.mix_direction == sound::MIX_ENDED) flags |= TRACE_SAMPLE_ENDED;
        std::fprintf(watch.trace, "%u %u %u %u %02X %.2f %u %u\n", pos, row, watch.tick_before, ch, flags,
                     p.output_frequency[ch] / 256.0, c.final_volume, c.final_panning);
    }
}

void watch_reset(sound::PlayerState* player, uint32_t loops, std::FILE* trace) {
    watch.player = player;
    watch.loops = loops;
    watch.started = watch.done = watch.have_return = false;
    watch.reason = "";
    watch.visited.reset();
    watch.returns = 0;
    watch.ticks = watch.rows = 0;
    watch.start_ns = 0;
    watch.end_ns = UINT64_MAX;
    watch.trace = trace;
}

// A module from the file: a module as it is, or an XM converted.
bool load_input(const std::string& path, std::vector<uint8_t>& module, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!cli::read_file(path, bytes, error)) return false;
    static constexpr char XM_MAGIC[] = "Extended Module: ";
    if (bytes.size() >= sizeof XM_MAGIC - 1 &&
        std::memcmp(bytes.data(), XM_MAGIC, sizeof XM_MAGIC - 1) == 0) {
        authoring::Song song;
        authoring::XmReport report;
        if (!authoring::xm_import(bytes.data(), bytes.size(), song, report)) {
            error = path + ": " + report.error;
            return false;
        }
        if (!authoring::song_write(song, module, error)) {
            error = path + ": " + error;
            return false;
        }
        return true;
    }
    module = std::move(bytes);
    sound::ModuleCheck check;
    if (!sound::module_check(module.data(), module.size(), check)) {
        error = path + ": not a valid module: " + check.message;
        return false;
    }
    return true;
}

// The silent stand-in on a stepped virtual PC, the song once (or to its
// limit): the trace, and the song's length for a play.
void run_silent(std::vector<uint8_t> module, double limit, uint32_t loops, std::FILE* trace) {
    platform::Settings settings;
    settings.echo_console = false;
    platform::boot(settings);
    sound::sound_reset();
    sound::timer_reset();
    sound::timer_install();
    auto player = std::make_unique<sound::PlayerState>();
    watch_reset(player.get(), loops, trace);
    sound::player_attach(player.get(), nullptr, nullptr);
    sound::replay_set_observer(&before_tick, &after_tick);
    sound::module_load(module.data(), *player);
    platform::Machine& m = platform::machine();
    uint64_t end = m.now() + uint64_t(limit * double(platform::NS_PER_SECOND));
    while (!watch.done && m.now() < end) m.advance_to(std::min(end, m.now() + platform::NS_PER_MS));
    sound::replay_set_observer(nullptr, nullptr);
    sound::silent_driver.shutdown(*sound::player_device());
    sound::timer_remove();
    sound::player_attach(nullptr, nullptr, nullptr);
}

int run_trace(std::vector<uint8_t>& module, double seconds) {
    bool limited = seconds > 0;
    double limit = limited ? seconds : DEFAULT_LIMIT_SECONDS;
    uint64_t before = 0;
    run_silent(module, limit, 0, stdout);
    if (!watch.done) watch.reason = limited ? "--seconds reached" : "the 3,600-second limit reached";
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return cli::fail(PROGRAM, std::string("cannot write the trace: ") + std::strerror(errno));
    }
    (void)before;
    std::fprintf(stderr, "modplay: %llu ticks, %llu rows, %.3f s of song time; stopped: %s\n",
                 (unsigned long long)watch.ticks, (unsigned long long)watch.rows,
                 double(platform::machine().now()) / double(platform::NS_PER_SECOND), watch.reason);
    return cli::EXIT_OK;
}

// The virtual PC with the card `sound` announced in its DOS environment as
// the intro's would be.
platform::Settings card_settings(const std::string& sound, platform::ClockMode clock) {
    platform::host::Options o;
    o.sound = sound;
    platform::host::build_environment(o);
    o.settings.clock = clock;
    o.settings.echo_console = true;  // the sound start-up's messages
    return o.settings;
}

// Starts the card and the music on the booted PC: a fresh copy of the
// module, since the drivers prepare samples in place.
std::vector<uint8_t> start_music(const std::vector<uint8_t>& module, uint32_t loops) {
    sound::sound_reset();
    sound::timer_reset();
    sound::sound_init();
    std::vector<uint8_t> copy = module;
    watch_reset(sound::sound_player(), loops, nullptr);
    sound::replay_set_observer(&before_tick, &after_tick);
    sound::music_start(copy.data(), int32_t(play_volume));
    return copy;
}

void stop_music() {
    sound::music_stop();
    sound::replay_set_observer(nullptr, nullptr);
}

int run_wav(const std::vector<uint8_t>& module, const std::string& sound, const std::string& path,
            double seconds, uint32_t loops) {
    platform::boot(card_settings(sound, platform::ClockMode::Stepped));
    platform::Machine& m = platform::machine();
    platform::host::WavRecorder wav;
    std::string error;
    if (!wav.open(path, error)) return cli::fail(PROGRAM, error);
    std::vector<uint8_t> playing = start_music(module, loops);
    const uint64_t limit =
        uint64_t((seconds > 0 ? seconds : DEFAULT_LIMIT_SECONDS) * double(platform::NS_PER_SECOND));
    // The first tick tells when the song is first heard.
    while (!watch.started && m.now() < limit) m.advance_to(m.now() + platform::NS_PER_MS);
    const uint64_t begin = watch.start_ns;
    wav.set_window(begin, begin + limit);
    for (;;) {
        uint64_t end = std::min(watch.end_ns.load(), begin + limit);
        if (m.now() >= end) break;
        m.advance_to(std::min(end, m.now() + platform::NS_PER_MS));
        std::lock_guard lock(m.device_mutex);
        wav.add_all(m.audio);
    }
    uint64_t end = std::min(watch.end_ns.load(), begin + limit);
    {
        std::lock_guard lock(m.device_mutex);
        wav.add_all(m.audio);
    }
    stop_music();
    if (!wav.finish(end, error)) return cli::fail(PROGRAM, error);
    std::fprintf(stderr, "modplay: %s: %.3f s, %llu rows on the %s card; stopped: %s\n", path.c_str(),
                 double(end - begin) / double(platform::NS_PER_SECOND), (unsigned long long)watch.rows,
                 sound.c_str(), watch.done ? watch.reason : "--seconds reached");
    // Clipping where it happens: at the card's own output, before the
    // conversion to 44,100 Hz smooths or overshoots it.
    uint64_t full_scale = 0, values = 0;
    if (platform::SoundBlaster* sb = m.sound_blaster()) {
        full_scale = sb->full_scale_samples();
        values = sb->samples_read();
    } else if (sound == "gus" || sound == "interwave") {
        const auto& gus = *static_cast<const platform::Gus*>(m.sound_card());
        full_scale = gus.full_scale_samples();
        values = 2 * gus.frames_rendered();
    }
    if (values) {
        std::fprintf(stderr, "modplay: the card's output: %llu of %llu values at full scale\n",
                     (unsigned long long)full_scale, (unsigned long long)values);
    }
    return cli::EXIT_OK;
}

std::atomic<bool> interrupted{false};
void on_signal(int) { interrupted = true; }

std::string clock_text(double seconds) {
    char text[32];
    long s = long(seconds);
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

int run_play(const std::vector<uint8_t>& module, const std::string& sound, double seconds, uint32_t loops) {
    // The song's length, from a run on the stand-in.
    run_silent(module, DEFAULT_LIMIT_SECONDS, loops, nullptr);
    const double length = double(platform::machine().now()) / double(platform::NS_PER_SECOND);

    platform::boot(card_settings(sound, platform::ClockMode::RealTime));
    platform::Machine& m = platform::machine();
    platform::host::start_audio(m, PROGRAM, true);
    m.start_thread();
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::vector<uint8_t> playing = start_music(module, loops);
    const sound::PlayerState* p = sound::sound_player();
    const bool tty = isatty(STDERR_FILENO);
    const uint64_t limit =
        uint64_t((seconds > 0 ? seconds : DEFAULT_LIMIT_SECONDS) * double(platform::NS_PER_SECOND));
    const char* why = "the end of the song";
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        uint64_t now = m.now();
        uint64_t begin = watch.start_ns;
        double t = watch.started && now > begin ? double(now - begin) / double(platform::NS_PER_SECOND) : 0.0;
        if (tty) {
            std::fprintf(stderr, "\rposition %3u/%u  row %3u  %s / %s ", p->song_position.load(),
                         p->header.song_length, p->song_row.load(), clock_text(t).c_str(),
                         clock_text(length).c_str());
        }
        if (interrupted) {
            why = "interrupted";
            break;
        }
        if (now >= watch.end_ns.load()) break;
        if (watch.started && now >= begin + limit) {
            why = "--seconds reached";
            break;
        }
    }
    stop_music();
    m.stop_thread();
    platform::host::stop_audio();
    std::fprintf(stderr, "%smodplay: stopped: %s\n", tty ? "\n" : "", why);
    return cli::EXIT_OK;
}

int run_info(const std::vector<uint8_t>& module) {
    authoring::Song song;
    sound::ModuleCheck check;
    if (!authoring::song_read(module.data(), module.size(), song, check)) {
        return cli::fail(PROGRAM, std::string("not a valid module: ") + check.message);
    }
    std::printf("module: %u bytes (of %zu in the file)\n", check.size, module.size());
    std::printf("channels %u, speed %u, tempo %u BPM, %s frequencies\n", song.channel_count, song.speed,
                song.bpm, (song.flags & sound::LINEAR_FREQUENCIES) ? "linear" : "period");
    std::printf("orders %zu (restart at %u):", song.orders.size(), song.restart_position);
    for (uint8_t o : song.orders) std::printf(" %u", o);
    std::printf("\n");
    const uint8_t* p = module.data() + sizeof(sound::ModuleHeader) + song.orders.size();
    for (size_t i = 0; i < song.patterns.size(); ++i) {
        uint32_t size = sound::read_u32(p);
        size_t most = 0;
        for (const auto& c : song.patterns[i].cells) most = std::max(most, c.size());
        std::printf("pattern %zu: %u rows, %u bytes, up to %zu entries per cell\n", i, song.patterns[i].rows,
                    size, most);
        p += size;
    }
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        const authoring::SongInstrument& ins = song.instruments[i];
        if (ins.samples.empty()) {
            std::printf("instrument %zu: empty\n", i + 1);
            continue;
        }
        std::printf("instrument %zu: %zu samples%s%s%s%s\n", i + 1, ins.samples.size(),
                    ins.sample_map ? ", sample map" : "", ins.volume_envelope ? ", volume envelope" : "",
                    ins.panning_envelope ? ", panning envelope" : "",
                    ins.auto_vibrato ? ", auto-vibrato" : "");
        for (size_t k = 0; k < ins.samples.size(); ++k) {
            const authoring::SongSample& s = ins.samples[k];
            const char* loop = !(s.flags & sound::SAMPLE_LOOP)      ? "no loop"
                               : (s.flags & sound::SAMPLE_PINGPONG) ? "ping-pong loop"
                                                                    : "loop";
            std::printf(
                "  sample %zu: %zu frames, %s, %s from %u, volume %u, panning %u, finetune %d, "
                "relative note %d\n",
                k, s.frames.size(), (s.flags & sound::SAMPLE_16BIT) ? "16-bit" : "8-bit", loop, s.loop_start,
                s.volume, s.panning, s.finetune, s.relative_note);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl(PROGRAM,
                        "Plays a module in the player's compact layout, or an XM file, through a sound card "
                        "of the virtual PC.");
    std::string input, wav, sound = "gus";
    bool do_trace = false, do_info = false;
    double seconds = 0;
    uint32_t loops = 0;
    cl.argument("input", input, "module or XM file to play");
    cl.choice("--sound", sound, {"none", "gus", "interwave", "sb16", "sbpro", "sb201", "sb2", "sb1"},
              "the sound card of the virtual PC (default gus, as for the intro), announced in its DOS "
              "environment as "
              "for the intro");
    cl.text("--wav", wav,
            "render the song in stepped time into this WAV file (16-bit stereo, 44,100 Hz) instead "
            "of playing it",
            "FILE");
    cl.whole("--loops", loops, 0, MAX_LOOPS,
             "after the song, play the part it returns to this many times more");
    cl.flag("--trace", do_trace,
            "play the song once on the silent driver and print one line per tick and sounding channel: "
            "position row tick channel flags(hex; 10 = sample ended) frequency(Hz) volume(0..256) "
            "panning(0..256)");
    cl.whole("--volume", play_volume, 0, 64,
             "the global volume the music starts at (default 64; the intro's is 63)");
    cl.flag("--info", do_info, "describe the module");
    cl.number("--seconds", seconds, {0, MAX_LIMIT_SECONDS, true},
              "stop after this much song time (default: at the end of the song, or after an hour)");
    cl.excludes("--info", "--trace");
    cl.excludes("--info", "--wav");
    cl.excludes("--trace", "--wav");
    cl.excludes("--info", "--seconds");
    cl.excludes("--trace", "--loops");
    cl.excludes("--info", "--loops");
    cl.excludes("--info", "--volume");
    cl.excludes("--trace", "--volume");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    std::vector<uint8_t> module;
    std::string error;
    if (!load_input(input, module, error)) return cli::fail(PROGRAM, error);
    if (do_info) return run_info(module);
    if (do_trace) return run_trace(module, seconds);
    if (!wav.empty()) return run_wav(module, sound, wav, seconds, loops);
    return run_play(module, sound, seconds, loops);
}
