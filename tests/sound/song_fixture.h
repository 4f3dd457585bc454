// Builders for small songs and a player fixture that loads them on the
// silent driver and steps the replay tick by tick.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "authoring/song.h"
#include "platform/boot.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/timer.h"

namespace sound_test {

using namespace sound;
using namespace authoring;

inline CellEntry note(uint8_t n, uint8_t instrument = 0) { return {uint8_t(NOTE_ENTRY | n), instrument}; }
inline CellEntry instrument_only(uint8_t instrument) { return {NOTE_ENTRY, instrument}; }
inline CellEntry cmd(Command c, uint8_t param = 0) { return {uint8_t(c), param}; }
inline CellEntry cmd_signed(Command c, int param) { return {uint8_t(c), uint8_t(int8_t(param))}; }

// A sample of `length` frames counting up from 0 (8-bit) or by 256 (16-bit).
inline SongSample ramp_sample(uint32_t length, uint8_t flags = 0, uint32_t loop_start = 0,
                              uint8_t volume = 64, uint8_t panning = 128) {
    SongSample s;
    s.flags = flags;
    s.loop_start = loop_start;
    s.volume = volume;
    s.panning = panning;
    for (uint32_t i = 0; i < length; ++i)
        s.frames.push_back((flags & SAMPLE_16BIT) ? int16_t(i * 256 - 32768) : int16_t(int8_t(uint8_t(i))));
    return s;
}

inline SongInstrument plain_instrument(uint8_t volume = 64, uint8_t panning = 128) {
    SongInstrument ins;
    ins.samples.push_back(ramp_sample(1000, SAMPLE_LOOP, 100, volume, panning));
    return ins;
}

// A song of `channels` channels, one pattern of `rows` rows in one order,
// one plain instrument; cells are added with at().
struct SongBuilder {
    Song song;

    explicit SongBuilder(uint32_t channels = 1, uint32_t rows = 64, uint32_t speed = 6) {
        song.channel_count = channels;
        song.speed = speed;
        song.orders = {0};
        song.patterns.push_back(SongPattern{rows, {}});
        song.instruments.push_back(plain_instrument());
    }
    Cell& at(uint32_t row, uint32_t channel = 0, uint32_t pattern = 0) {
        return song.patterns[pattern].cell(row, channel, song.channel_count);
    }
    SongBuilder& put(uint32_t row, uint32_t channel, Cell cell, uint32_t pattern = 0) {
        at(row, channel, pattern) = std::move(cell);
        return *this;
    }
    uint32_t add_pattern(uint32_t rows) {
        song.patterns.push_back(SongPattern{rows, {}});
        return uint32_t(song.patterns.size() - 1);
    }
};

inline std::vector<uint8_t> layout(const Song& song) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(song_write(song, bytes, error)) << error;
    return bytes;
}

// A fresh virtual PC and a player on the silent driver. tick() runs the
// replay directly; the timer is not installed unless a test does so.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Settings settings;
        settings.echo_console = false;
        platform::boot(settings);
        timer_reset();
        player = std::make_unique<PlayerState>();
        player_attach(player.get(), nullptr, nullptr);
    }
    void TearDown() override {
        silent_driver.shutdown(silent_device());
        timer_remove();
        timer_reset();
    }

    void load(const Song& song) {
        module = layout(song);
        ModuleCheck check;
        ASSERT_TRUE(module_load_checked(module.data(), module.size(), *player, check)) << check.message;
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) replay_tick();
    }
    ChannelState& ch(int i = 0) { return player->channels[i]; }
    uint32_t position() const { return player->played_position; }
    uint32_t row() const { return player->played_row; }
    uint32_t frequency(int channel = 0) const { return player->output_frequency[channel]; }

    std::unique_ptr<PlayerState> player;
    std::vector<uint8_t> module;
};

}  // namespace sound_test

namespace sound_test {

// A song that uses every part of the layout: sample map, both envelopes,
// auto-vibrato, 8- and 16-bit samples with and without loops, an empty
// instrument, an empty pattern record, notes, instrument-only entries and
// commands.
inline Song rich_song() {
    SongBuilder b(3, 16, 3);
    b.song.orders = {0, 1, 0};
    b.add_pattern(8);
    SongInstrument& a = b.song.instruments[0];
    std::array<uint8_t, SAMPLE_MAP_SIZE> map{};
    for (int n = 48; n < 96; ++n) map[n] = 1;
    a.sample_map = map;
    a.volume_envelope = SongEnvelope{{{0, 256}, {4, 128}, {8, 200}, {2, 0}}, 1, 1, 2};
    a.fadeout = 1024;
    a.panning_envelope = SongEnvelope{{{0, 0}, {6, 256}, {6, 128}}, ENVELOPE_NONE, 0, 2};
    a.auto_vibrato = AutoVibrato{0, 8, 4, 40};
    a.samples.push_back(ramp_sample(300, SAMPLE_16BIT | SAMPLE_LOOP | SAMPLE_PINGPONG, 120, 48, 30));
    b.song.instruments.emplace_back();  // 2: empty
    SongInstrument c;
    c.samples.push_back(ramp_sample(50, SAMPLE_16BIT, 0, 64, 200));
    b.song.instruments.push_back(c);
    b.put(0, 0, {note(49, 1), cmd(SET_VOLUME, 40)});
    b.put(0, 1, {note(61, 3), cmd(VIBRATO, 0x34)});
    b.put(1, 2, {note(37, 1), cmd(ARPEGGIO, 0x47)});
    b.put(2, 0, {cmd(TONE_PORTA, 8), note(55, 0)});
    b.put(4, 1, {instrument_only(3), cmd_signed(PANNING_SLIDE, -4)});
    b.put(6, 2, {cmd(KEY_OFF)});
    b.put(8, 0, {cmd(NOTE_DELAY, 1), note(60, 1), cmd(SET_PANNING, 0x40)});
    b.put(10, 1, {cmd(MULTI_RETRIGGER, 0x92)});
    b.put(12, 2, {note(96, 3), cmd(SAMPLE_OFFSET, 1), cmd(RETRIGGER, 1)});
    b.put(15, 0, {cmd(PATTERN_BREAK, 3)});
    return b.song;
}

}  // namespace sound_test
