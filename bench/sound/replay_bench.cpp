// replay_tick with 16 and 32 sounding channels: every channel plays a note
// each row with both envelopes and auto-vibrato, and runs vibrato, volume
// slide and arpeggio commands.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "authoring/song.h"
#include "platform/boot.h"
#include "sound/player_state.h"
#include "sound/replay.h"

namespace {

using namespace sound;
using namespace authoring;

// Both orders play the same content, so the load stays the same when the song moves to the second
// pattern.
Song busy_song(uint32_t channels, uint32_t flags) {
    Song song;
    song.channel_count = channels;
    song.flags = flags;
    song.orders = {0, 1};
    SongInstrument ins;
    ins.volume_envelope = SongEnvelope{{{0, 256}, {10, 128}, {20, 200}, {30, 64}}, 2, 1, 3};
    ins.fadeout = 512;
    ins.panning_envelope = SongEnvelope{{{0, 0}, {16, 256}, {16, 128}}, ENVELOPE_NONE, 0, 2};
    ins.auto_vibrato = AutoVibrato{0, 20, 8, 30};
    SongSample s;
    s.flags = SAMPLE_LOOP;
    // Silence will do: the benchmark attaches no device or driver and looks only at the player's
    // state.
    s.frames.assign(4000, 0);
    s.loop_start = 100;
    ins.samples.push_back(s);
    song.instruments.push_back(ins);
    for (int p = 0; p < 2; ++p) {
        SongPattern pat;
        pat.rows = 64;
        for (uint32_t row = 0; row < 64; ++row) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                Cell c;
                // A new note comes on every fourth row only. The numbers stay within 30 to 77: row
                // 60 on channel 31 gives 30 + 91 % 48, which is 73.
                if (row % 4 == 0) c.push_back({uint8_t(NOTE_ENTRY | (30 + (row + ch) % 48)), 1});
                c.push_back({VIBRATO, 0x46});
                // Rows 0 to 3 of each eight take 1 and rows 4 to 7 take 0xFF, so each value runs
                // on 32 of the 64 rows.
                c.push_back({VOLUME_SLIDE, uint8_t(row % 8 < 4 ? 1 : 0xFF)});
                if (ch % 2) c.push_back({ARPEGGIO, 0x37});
                // Cells go in row by row: row r, channel c lands at r * channels + c.
                pat.cells.push_back(c);
            }
        }
        song.patterns.push_back(pat);
    }
    return song;
}

void BM_replay_tick(benchmark::State& state) {
    uint32_t channels = uint32_t(state.range(0));
    uint32_t flags = uint32_t(state.range(1));
    platform::Settings settings;
    settings.echo_console = false;
    platform::boot(settings);
    auto player = std::make_unique<PlayerState>();
    player_attach(player.get(), nullptr, nullptr);
    std::vector<uint8_t> module;
    std::string error;
    if (!song_write(busy_song(channels, flags), module, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    module_load(module.data(), *player);
    for (int i = 0; i < 100; ++i) replay_tick();  // every channel sounding
    for (auto _ : state) {
        replay_tick();
        benchmark::DoNotOptimize(player->channels[0].pitch_step);
    }
    uint32_t sounding = 0;
    // Counted after the timing as a check on the load: a figure below the channel count means that
    // some voices weren't playing at the end.
    for (uint32_t ch = 0; ch < channels; ++ch)
        sounding += (player->channels[ch].voice_flags & VOICE_PLAYING) != 0;
    state.counters["sounding"] = sounding;
    player->play_state = STOPPED;
}

// The second argument goes unchanged into the song's flags, so the linear runs have flags 1 and
// the others 0.
BENCHMARK(BM_replay_tick)
    ->ArgNames({"channels", "linear"})
    ->Args({16, 1})
    ->Args({32, 1})
    ->Args({16, 0})
    ->Args({32, 0})
    ->Unit(benchmark::kNanosecond);

}  // namespace
