// modplay: runs a module on the replay engine. --trace plays it once on the
// silent stand-in driver at the module's tick rate, in virtual time, and
// prints what the replay hands the driver every tick; --info describes the
// module.
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/boot.h"
#include "cli/command_line.h"
#include "cli/files.h"
#include "platform/machine/machine.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "authoring/song.h"
#include "sound/timer.h"

namespace {

constexpr const char* PROGRAM = "modplay";
// Longest song time a trace runs when no --seconds is given.
constexpr double DEFAULT_LIMIT_SECONDS = 3600.0;
// The most --seconds takes: far beyond any song, and its nanoseconds (1e16)
// far inside the 64-bit clock.
constexpr double MAX_LIMIT_SECONDS = 1e7;

struct Trace {
    sound::PlayerState* player = nullptr;
    std::FILE* out = stdout;
    bool done = false;
    const char* reason = "";
    uint32_t tick_before = 0;
    bool playing_before = false;
    bool loop_running = false;
    std::bitset<sound::MAX_ORDERS * sound::MAX_PATTERN_ROWS> visited;
    uint64_t ticks = 0, rows = 0;
};
Trace trace;

void before_tick() {
    const sound::PlayerState& p = *trace.player;
    trace.tick_before = p.tick;
    trace.playing_before = p.play_state.load() == sound::PLAYING;
    // A pattern loop is running while any channel still has passes left.
    trace.loop_running = false;
    for (uint32_t ch = 0; ch < p.header.channel_count; ++ch)
        trace.loop_running = trace.loop_running || p.channels[ch].loop_count > 0;
}

void after_tick() {
    if (trace.done || !trace.playing_before) return;
    const sound::PlayerState& p = *trace.player;
    uint32_t pos = p.played_position, row = p.played_row;
    if (trace.tick_before == 0) {
        // A row was read: stop before one already played, unless a pattern
        // loop replays it on purpose.
        size_t key = size_t(pos % sound::MAX_ORDERS) * sound::MAX_PATTERN_ROWS + row % sound::MAX_PATTERN_ROWS;
        if (trace.visited[key] && !trace.loop_running) {
            trace.done = true;
            trace.reason = "the song returns to a row already played";
            return;
        }
        trace.visited[key] = true;
        ++trace.rows;
    }
    ++trace.ticks;
    for (uint32_t ch = 0; ch < p.header.channel_count; ++ch) {
        const sound::ChannelState& c = p.channels[ch];
        if (!(c.voice_flags & (sound::VOICE_PLAYING | sound::VOICE_START))) continue;
        std::fprintf(trace.out, "%u %u %u %u %02X %.2f %u %u\n", pos, row, trace.tick_before, ch, c.voice_flags,
                     p.output_frequency[ch] / 256.0, c.final_volume, c.final_panning);
    }
}

int run_trace(std::vector<uint8_t>& module, double seconds) {
    platform::Settings settings;
    settings.echo_console = false;
    platform::boot(settings);
    sound::timer_reset();
    sound::timer_install();

    auto player = std::make_unique<sound::PlayerState>();
    trace.player = player.get();
    sound::player_attach(player.get(), nullptr, nullptr);
    sound::silent_driver_set_observer(&before_tick, &after_tick);

    sound::ModuleCheck check;
    if (!sound::module_load_checked(module.data(), module.size(), *player, check)) {
        return cli::fail(PROGRAM, std::string("not a valid module: ") + check.message);
    }
    bool limited = seconds > 0;
    double limit = limited ? seconds : DEFAULT_LIMIT_SECONDS;
    platform::Machine& m = platform::machine();
    uint64_t start = m.now();
    uint64_t end = start + uint64_t(limit * double(platform::NS_PER_SECOND));
    while (!trace.done && m.now() < end) m.advance_to(std::min(end, m.now() + platform::NS_PER_MS));
    if (!trace.done) trace.reason = limited ? "--seconds reached" : "the 3,600-second limit reached";

    sound::silent_driver_set_observer(nullptr, nullptr);
    sound::silent_driver.shutdown(*sound::player_device());
    sound::timer_remove();
    if (std::fflush(trace.out) != 0 || std::ferror(trace.out)) {
        return cli::fail(PROGRAM, std::string("cannot write the trace: ") + std::strerror(errno));
    }
    std::fprintf(stderr, "modplay: %llu ticks, %llu rows, %.3f s of song time; stopped: %s\n",
                 (unsigned long long)trace.ticks, (unsigned long long)trace.rows,
                 double(m.now() - start) / double(platform::NS_PER_SECOND), trace.reason);
    return cli::EXIT_OK;
}

int run_info(const std::vector<uint8_t>& module) {
    authoring::Song song;
    sound::ModuleCheck check;
    if (!authoring::song_read(module.data(), module.size(), song, check)) {
        return cli::fail(PROGRAM, std::string("not a valid module: ") + check.message);
    }
    std::printf("module: %u bytes (of %zu in the file)\n", check.size, module.size());
    std::printf("channels %u, speed %u, tempo %u BPM, %s frequencies\n", song.channel_count, song.speed, song.bpm,
                (song.flags & sound::LINEAR_FREQUENCIES) ? "linear" : "period");
    std::printf("orders %zu (restart at %u):", song.orders.size(), song.restart_position);
    for (uint8_t o : song.orders) std::printf(" %u", o);
    std::printf("\n");
    const uint8_t* p = module.data() + sizeof(sound::ModuleHeader) + song.orders.size();
    for (size_t i = 0; i < song.patterns.size(); ++i) {
        uint32_t size = sound::read_u32(p);
        size_t most = 0;
        for (const auto& c : song.patterns[i].cells) most = std::max(most, c.size());
        std::printf("pattern %zu: %u rows, %u bytes, up to %zu entries per cell\n", i, song.patterns[i].rows, size, most);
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
                    ins.panning_envelope ? ", panning envelope" : "", ins.auto_vibrato ? ", auto-vibrato" : "");
        for (size_t k = 0; k < ins.samples.size(); ++k) {
            const authoring::SongSample& s = ins.samples[k];
            const char* loop = !(s.flags & sound::SAMPLE_LOOP) ? "no loop"
                               : (s.flags & sound::SAMPLE_PINGPONG) ? "ping-pong loop" : "loop";
            std::printf("  sample %zu: %zu frames, %s, %s from %u, volume %u, panning %u, finetune %d, "
                        "relative note %d\n",
                        k, s.frames.size(), (s.flags & sound::SAMPLE_16BIT) ? "16-bit" : "8-bit", loop, s.loop_start,
                        s.volume, s.panning, s.finetune, s.relative_note);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl(PROGRAM, "Runs a module in the player's compact layout on the replay engine.");
    std::string input;
    bool do_trace = false, do_info = false;
    double seconds = 0;
    cl.argument("input", input, "module file to play");
    cl.flag("--trace", do_trace,
            "play the song once on the silent driver and print one line per tick and sounding channel: "
            "position row tick channel flags(hex) frequency(Hz) volume(0..256) panning(0..256)");
    cl.flag("--info", do_info, "describe the module");
    cl.number("--seconds", seconds, {0, MAX_LIMIT_SECONDS, true},
              "stop the trace after this much song time (default: at the first repeated row, or after an hour)");
    cl.excludes("--info", "--trace");
    cl.needs("--seconds", "--trace");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;
    if (!do_trace && !do_info) return cl.refuse("say what to do: --trace or --info");

    std::vector<uint8_t> module;
    std::string error;
    if (!cli::read_file(input, module, error)) return cli::fail(PROGRAM, error);
    return do_info ? run_info(module) : run_trace(module, seconds);
}
