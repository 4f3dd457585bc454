// The replay engine: tables, tempo, the order and row walk, note starts,
// outputs in both frequency modes, envelopes and the stop sequence.
#include <array>

#include "tests/sound/song_fixture.h"

namespace sound_test {
namespace {

// Builds small songs in memory, loads them into a player and calls its tick by hand, then compares
// the channel state, song position and computed frequency with values worked out beforehand. A
// test that loads a second song first sets play_state to STOPPED itself, in place of the two-tick
// stop sequence. Row tests mostly use speed 1, so that one tick is one row and tick counts can be
// read as row counts. The limit tests overwrite a channel's pitch and call compute_outputs
// directly, while the Envelope tests need no player and step an envelope record held in plain
// bytes.
constexpr uint32_t C4_F8 = 8363 * 256;  // C-4 of an untuned sample, 24.8 Hz

// Entries are 1/768 of an octave apart, 64 to a semitone. In linear mode entry 0 is 8363 x 64 =
// 535,232 and the values rise; in period mode it is 1,712 x 64 = 109,568 and they fall.
TEST_F(PlayerTest, PitchTablesStartWithTheDocumentedEntries) {
    SongBuilder b;
    load(b.song);
    EXPECT_EQ(player->pitch_table[0], 535'232u);
    EXPECT_EQ(player->pitch_table[1], 535'715u);
    EXPECT_EQ(player->pitch_table[2], 536'199u);

    b.song.flags = 0;
    player->play_state = STOPPED;
    load(b.song);
    EXPECT_EQ(player->pitch_table[0], 109'568u);
    EXPECT_EQ(player->pitch_table[1], 109'469u);
    EXPECT_EQ(player->pitch_table[2], 109'370u);
    // 4608 is 6 x 768, so it reads entry 0 shifted down six octaves: 109,568 >> 6 = 1,712. The
    // period comes back negated, so that a larger pitch value means a higher tone in both modes.
    EXPECT_EQ(pitch_to_period(*player, 4608), -1712) << "C-4 is period 1,712";
}

TEST_F(PlayerTest, SemitoneAndWaveformTables) {
    load(SongBuilder().song);
    // 256 x 2^(n/12), rounded down. Entry 12 is 511 and not 512, so an octave up through this
    // table is not an exact doubling.
    const std::array<uint32_t, 16> semitones = {256, 271, 287, 304, 322, 341, 362, 383,
                                                406, 430, 456, 483, 511, 542, 574, 608};
    for (int n = 0; n < 16; ++n) EXPECT_EQ(player->semitone_table[n], semitones[n]) << n;
    const auto& w = player->waveform_tables;
    EXPECT_EQ(w[0][0], 0);
    EXPECT_EQ(w[0][1], 2);
    EXPECT_EQ(w[0][2], 4);
    EXPECT_EQ(w[0][64], 64);
    EXPECT_EQ(w[0][128 + 64], -64);
    EXPECT_EQ(w[1][127], 64);
    EXPECT_EQ(w[1][128], -64);
    // Table 2 falls by one every second entry, from 0 to -63 at 127, jumps to 64 at 128 and falls
    // again to 1 at 255. Table 3 is its exact negation, which is why one list serves both.
    const std::array<int, 6> ramp_down = {0, 0, -1, -1, -63, 64};
    const std::array<int, 6> at = {0, 1, 2, 3, 127, 128};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w[2][at[i]], ramp_down[i]);
        EXPECT_EQ(w[3][at[i]], -ramp_down[i]);
    }
    EXPECT_EQ(w[2][255], 1);
    EXPECT_EQ(w[3][255], -1);
}

TEST_F(PlayerTest, C4PlaysAt8363HzInBothModes) {
    for (uint32_t flags : {LINEAR_FREQUENCIES, 0u}) {
        SongBuilder b;
        b.song.flags = flags;
        b.put(0, 0, {note(49, 1)});
        player->play_state = STOPPED;
        load(b.song);
        tick();
        EXPECT_EQ(frequency(), C4_F8) << "flags " << flags;
        EXPECT_EQ(ch().voice_flags, KEY_ON | VOICE_START);
        // The step is the upper half of a 64-bit product. The cast has to come before the
        // multiplication, or the product would be cut to 32 bits.
        EXPECT_EQ(ch().pitch_step, uint32_t((uint64_t(C4_F8) * player->pitch_scale) >> 32));
        tick();
        EXPECT_EQ(ch().voice_flags, KEY_ON | VOICE_PLAYING) << "START becomes PLAYING on the next tick";
    }
}

TEST_F(PlayerTest, TempoDrivesTheTimerSlotAndRowsLastSixTicks) {
    // The observer is a lambda without captures, so what it touches must be static. Statics
    // outlive a test run, hence the clear and the fresh pointer before the observer is set.
    static std::vector<std::pair<uint32_t, uint32_t>> seen;  // timer tick, row
    static PlayerState* p;
    seen.clear();
    p = player.get();
    silent_driver_set_observer(nullptr, [] { seen.push_back({timer_ticks.load(), p->played_row}); });
    timer_install();
    SongBuilder b(1, 64, 6);
    load(b.song);
    bool found = false;
    for (int i = 0; i < TIMER_SLOTS; ++i) found = found || timer_slot(i).value == 3'276'750u;
    EXPECT_TRUE(found) << "125 BPM is 125 x 26,214 = 3,276,750";

    platform::machine().advance_to(platform::machine().now() + 2 * platform::NS_PER_SECOND);
    silent_driver_set_observer(nullptr, nullptr);
    // 3,276,750 / 65,536 is just under 50 Hz, so two seconds hold 99 or 100 ticks, and a tick now
    // and then comes 21 ms after the last instead of 20.
    ASSERT_GE(seen.size(), 99u);
    EXPECT_LE(seen.size(), 100u);
    for (size_t i = 1; i < seen.size(); ++i) {
        uint32_t gap = seen[i].first - seen[i - 1].first;
        EXPECT_TRUE(gap == 20 || gap == 21) << "tick " << i << " came " << gap << " ms after the last";
        // At speed 6, ticks 0 to 5 belong to row 0 and tick 6 starts row 1. A hundred ticks reach
        // row 16 at most, well inside the 64-row pattern, so the row number does not wrap.
        EXPECT_EQ(seen[i].second, i / 6) << "tick " << i;
    }
}

TEST_F(PlayerTest, TempoBelow32IsRaisedTo32) {
    EXPECT_EQ(tick_rate_for_bpm(125), 3'276'750u);
    EXPECT_EQ(tick_rate_for_bpm(0), 32u * 26'214);
    EXPECT_EQ(tick_rate_for_bpm(1), 32u * 26'214);
    EXPECT_EQ(tick_rate_for_bpm(31), 32u * 26'214);
    EXPECT_EQ(tick_rate_for_bpm(32), 32u * 26'214);

    // Speed 1 puts each tempo command on a tick of its own: the first tick plays row 0 with the
    // header tempo, the second SET_BPM 0, the third SET_BPM 2. The low tempo is raised on both
    // ways in, header and command.
    SongBuilder b(1, 4, 1);
    b.song.bpm = 10;
    b.put(1, 0, {cmd(SET_BPM, 0)});
    b.put(2, 0, {cmd(SET_BPM, 2)});
    load(b.song);
    // Takes the first slot in use, whichever index the replay was given, and 0 if there is none.
    // This relies on the replay's slot being the only one filled.
    auto rate = [] {
        for (int i = 0; i < TIMER_SLOTS; ++i)
            if (timer_slot(i).value) return timer_slot(i).value;
        return 0u;
    };
    EXPECT_EQ(rate(), 32u * 26'214) << "header tempo";
    tick(2);
    EXPECT_EQ(rate(), 32u * 26'214) << "SET_BPM 0";
    tick();
    EXPECT_EQ(rate(), 32u * 26'214) << "SET_BPM 2";
}

// Orders of one-row patterns at speed 1: one row per tick.
Song order_walk(std::vector<uint8_t> orders, uint32_t restart) {
    SongBuilder b(1, 1, 1);
    b.song.orders = std::move(orders);
    b.song.restart_position = restart;
    // The builder already holds pattern 0; these two become 1 and 2, so the orders may name 0 to
    // 2.
    b.add_pattern(1);
    b.add_pattern(1);
    return b.song;
}

TEST_F(PlayerTest, AfterTheLastOrderTheSongContinuesAtTheRestartPosition) {
    struct Case {
        uint32_t restart;
        std::vector<uint32_t> positions;
    };
    // With restart 1, order 0 is heard once only: after 0, 1, 2 the walk repeats 1, 2.
    for (const Case& c : {Case{0, {0, 1, 2, 0, 1, 2, 0}}, Case{1, {0, 1, 2, 1, 2, 1, 2}}}) {
        player->play_state = STOPPED;
        load(order_walk({0, 1, 2}, c.restart));
        for (size_t i = 0; i < c.positions.size(); ++i) {
            tick();
            EXPECT_EQ(position(), c.positions[i]) << "restart " << c.restart << ", row " << i;
            EXPECT_EQ(player->song_position.load(), c.positions[i]);
        }
    }
}

TEST_F(PlayerTest, PatternBreakBeyondThePatternGoesToRowZeroOfTheNextOrder) {
    SongBuilder b(1, 64, 1);
    b.song.orders = {0, 1, 1};
    uint32_t second = b.add_pattern(64);
    b.put(0, 0, {cmd(PATTERN_BREAK, 70)});
    b.put(0, 0, {note(49, 1)}, second);
    b.put(5, 0, {note(61, 1)}, second);
    load(b.song);
    tick(2);
    // Order 1 has 64 rows and so no row 70. The song skips that order altogether instead of
    // starting it at row 0, and the note at row 0 is then heard from order 2, which names the same
    // pattern.
    EXPECT_EQ(position(), 2u);
    EXPECT_EQ(row(), 0u);
    EXPECT_EQ(ch().row_note, 49);

    // A break into the middle of a pattern leaves only the target row's cells.
    b.put(0, 0, {cmd(PATTERN_BREAK, 5)});
    player->play_state = STOPPED;
    load(b.song);
    tick(2);
    EXPECT_EQ(position(), 1u);
    EXPECT_EQ(row(), 5u);
    EXPECT_EQ(ch().cell_count, 1u);
    EXPECT_EQ(ch().row_note, 61);
}

// A break's row is kept only where the target pattern has that row, be it
// stored with data, stored empty (an 8-byte record) or missing (64 empty
// rows); beyond it the song goes on at row 0 of the next order.
TEST_F(PlayerTest, PatternBreakIntoAnEmptyOrMissingPatternKeepsOnlyRowsItHas) {
    constexpr uint8_t STORED_EMPTY = 1, WITH_DATA = 2, MISSING = 7;
    const struct {
        const char* what;
        uint8_t target, row;
        uint32_t position, song_row;
    } cases[] = {
        {"D70 into 4 empty rows", STORED_EMPTY, 70, 2, 0},  {"D4 into 4 empty rows", STORED_EMPTY, 4, 2, 0},
        {"D3 into 4 empty rows", STORED_EMPTY, 3, 1, 3},    {"D0 into 4 empty rows", STORED_EMPTY, 0, 1, 0},
        {"D70 into a missing pattern", MISSING, 70, 2, 0},  {"D64 into a missing pattern", MISSING, 64, 2, 0},
        {"D63 into a missing pattern", MISSING, 63, 1, 63}, {"D70 into 64 rows of data", WITH_DATA, 70, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b(1, 1, 1);
        // The order after the target is always the pattern with data, so a rejected break lands at
        // position 2, row 0, and an accepted one stays at position 1.
        b.song.orders = {0, c.target, WITH_DATA};
        b.put(0, 0, {cmd(PATTERN_BREAK, c.row)});
        b.add_pattern(4);                   // 1: no cells, an 8-byte record
        uint32_t data = b.add_pattern(64);  // 2
        b.put(0, 0, {note(49, 1)}, data);
        player->play_state = STOPPED;
        load(b.song);
        // Makes sure the empty pattern really was stored as a bare 8-byte record; otherwise the
        // cases would not test that form.
        ASSERT_EQ(read_u32(module.data() + player->pattern_table[STORED_EMPTY]), 8u);
        tick(2);
        EXPECT_EQ(position(), c.position);
        EXPECT_EQ(row(), c.song_row);
        EXPECT_EQ(player->song_position.load(), c.position);
        EXPECT_EQ(player->song_row.load(), c.song_row);
        // The next row follows on from there.
        tick();
        // The length of the pattern now playing decides the next step. D3 into 4 rows is on the
        // last row, since 3 + 1 >= 4, so the next tick is position 2, row 0; D0 merely moves on to
        // row 1.
        uint32_t rows_here = c.position == 2 ? 64 : c.target == MISSING ? 64 : 4;
        bool last = c.song_row + 1 >= rows_here;
        EXPECT_EQ(position(), last ? c.position + 1 : c.position);
        EXPECT_EQ(row(), last ? 0u : c.song_row + 1);
    }
}

// The channels act in order: the jump in channel 0 sets the target to order 1, and the break in
// channel 1 then moves on one more, to order 2, and adds its row 3.
TEST_F(PlayerTest, JumpThenBreakOnOneRowGoesToTheOrderAfterTheJumpTarget) {
    SongBuilder b(2, 8, 1);
    b.song.orders = {0, 0, 0, 0};
    b.put(0, 0, {cmd(POSITION_JUMP, 1)});
    b.put(0, 1, {cmd(PATTERN_BREAK, 3)});
    load(b.song);
    tick(2);
    EXPECT_EQ(position(), 2u);
    EXPECT_EQ(row(), 3u);
}

TEST_F(PlayerTest, MissingPatternsAndEmptyRecordsPlayEmptyRows) {
    SongBuilder b(1, 2, 1);
    b.song.orders = {0, 7, 1};  // pattern 7 does not exist
    b.add_pattern(10);          // no cells: written as an 8-byte record
    load(b.song);
    EXPECT_EQ(read_u32(module.data() + player->pattern_table[1]), 8u);
    // The whole walk is 2 + 64 + 10 rows and then the wrap to the first order, 77 ticks in all at
    // speed 1.
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    for (uint32_t r = 0; r < 2; ++r) expected.push_back({0, r});
    for (uint32_t r = 0; r < 64; ++r) expected.push_back({1, r});
    for (uint32_t r = 0; r < 10; ++r) expected.push_back({2, r});
    expected.push_back({0, 0});
    for (size_t i = 0; i < expected.size(); ++i) {
        tick();
        ASSERT_EQ(std::make_pair(position(), row()), expected[i]) << "tick " << i;
        EXPECT_EQ(ch().cell_count, 0u);
    }
}

TEST_F(PlayerTest, NoteOfAnEmptyInstrumentStopsTheVoiceAndResetsNothing) {
    SongBuilder b(1, 4, 1);
    b.song.instruments.emplace_back();  // instrument 2: empty
    b.put(0, 0, {note(49, 1), cmd(SET_VOLUME, 20)});
    b.put(2, 0, {note(52, 2)});
    load(b.song);
    tick(2);
    ASSERT_EQ(ch().voice_flags, KEY_ON | VOICE_PLAYING);
    tick();
    EXPECT_EQ(ch().voice_flags, KEY_ON | VOICE_STOP) << "old voice cut, nothing started";
    EXPECT_EQ(ch().volume, 20);
    EXPECT_EQ(ch().fadeout, FADEOUT_START);
}

TEST_F(PlayerTest, SampleMapIndexBeyondTheSamplesStartsNothing) {
    SongBuilder b(1, 4, 1);
    std::array<uint8_t, SAMPLE_MAP_SIZE> map{};
    // Notes count from 1 and the map from 0, so note 61 reads entry 60. Note 49 reads entry 48,
    // which is 0, a sample that exists; it shows that the channel still works after the refused
    // note.
    map[60] = 3;  // note 61 maps to a sample the instrument lacks
    b.song.instruments[0].sample_map = map;
    b.put(0, 0, {note(61, 1)});
    b.put(1, 0, {note(49, 1)});
    load(b.song);
    tick();
    EXPECT_EQ(ch().voice_flags & (VOICE_START | VOICE_PLAYING), 0);
    tick();
    EXPECT_TRUE(ch().voice_flags & VOICE_START);
}

TEST_F(PlayerTest, InstrumentWithoutNoteResetsTheSoundingSampleAndKeepsThePitch) {
    SongBuilder b(1, 4, 1);
    b.song.instruments[0].samples[0].volume = 40;
    b.put(0, 0, {note(49, 1), cmd(SET_VOLUME, 10), cmd(PORTA_UP, 1)});
    b.put(1, 0, {cmd(PORTA_UP, 0)});
    b.put(2, 0, {instrument_only(1)});
    load(b.song);
    tick(2);
    // Taken just before the row with the lone instrument number, so a difference afterwards could
    // only come from that row.
    int32_t pitch = ch().pitch;
    ASSERT_EQ(ch().volume, 10);
    tick();
    EXPECT_EQ(ch().voice_flags, KEY_ON | VOICE_PLAYING);
    EXPECT_EQ(ch().volume, 40) << "the sample's default volume again";
    EXPECT_EQ(ch().pitch, pitch);
    EXPECT_EQ(ch().row_note, 0);

    // After key-off the instrument number gives the key back.
    b.put(1, 0, {cmd(KEY_OFF)});
    player->play_state = STOPPED;
    load(b.song);
    tick(2);
    EXPECT_FALSE(ch().voice_flags & KEY_ON);
    tick();
    EXPECT_TRUE(ch().voice_flags & KEY_ON);
    EXPECT_TRUE(ch().voice_flags & VOICE_PLAYING);
}

TEST_F(PlayerTest, KeyOffWithoutVolumeEnvelopeSilencesAtOnce) {
    SongBuilder b(1, 4, 2);
    b.put(0, 0, {note(49, 1)});
    b.put(1, 0, {cmd(KEY_OFF)});
    load(b.song);
    tick(2);
    EXPECT_EQ(ch().final_volume, 256u);
    tick();
    EXPECT_EQ(ch().final_volume, 0u);
    EXPECT_EQ(ch().volume, 0);
}

// Each point holds the ticks since the point before it, not a time from the start. The defaults
// give neither a sustain point nor a loop.
SongEnvelope envelope(std::vector<EnvelopePoint> points, uint8_t sustain = ENVELOPE_NONE,
                      uint8_t loop_start = 0, uint8_t loop_end = ENVELOPE_NONE) {
    return SongEnvelope{std::move(points), sustain, loop_start, loop_end};
}

TEST_F(PlayerTest, KeyOffWithVolumeEnvelopeReleasesTheSustainAndFadesOut) {
    SongBuilder b(1, 8, 2);
    b.song.instruments[0].volume_envelope = envelope({{0, 256}, {2, 128}, {4, 64}}, 1);
    b.song.instruments[0].fadeout = 4096;
    b.put(0, 0, {note(49, 1)});
    b.put(2, 0, {cmd(KEY_OFF)});
    load(b.song);
    std::vector<uint32_t> volumes;
    for (int i = 0; i < 8; ++i) {
        tick();
        volumes.push_back(ch().final_volume);
    }
    // Points: 256 at 0, 128 two ticks later (sustain), 64 four after that.
    // Key-off on tick 4; the fadeout loses 4,096 of 32,768 per tick from then.
    EXPECT_EQ(volumes[0], 256u);
    EXPECT_EQ(volumes[1], 192u);
    EXPECT_EQ(volumes[2], 128u);
    EXPECT_EQ(volumes[3], 128u) << "sustain point held";
    // The first tick after key-off still reads 128 from the envelope, but the fadeout has already
    // dropped to 32,768 - 4,096 = 28,672: 128 x 28,672 >> 15 = 112.
    EXPECT_EQ(volumes[4], (((128 * 28'672) >> 15) * 256) >> 8) << "released, fading";
    EXPECT_EQ(ch().fadeout, 32'768 - 4 * 4096);
    // Index 2 shows that the envelope has left its sustain point, which is point 1.
    EXPECT_EQ(ch().volume_envelope_index, 2u);
}

TEST_F(PlayerTest, PeriodModeFrequencyLimits) {
    SongBuilder b;
    b.song.flags = 0;
    b.put(0, 0, {note(49, 1)});
    load(b.song);
    tick();
    struct Case {
        int32_t period;
        uint32_t hz;
    };
    // The frequency is 14,317,456 / period in whole Hz, so 1,712 gives 8,363. Periods below 14,
    // zero and negative ones included, give the fixed upper limit, which keeps zero out of the
    // division. From 109,293 up the result stays at 131 Hz, where 500,000 would otherwise give 28.
    for (Case c : {Case{13, 1'070'464}, Case{0, 1'070'464}, Case{-5, 1'070'464}, Case{14, 14'317'456 / 14},
                   Case{1712, 8363}, Case{109'292, 131}, Case{109'293, 131}, Case{500'000, 131}}) {
        ch().pitch = -c.period;
        compute_outputs(*player, module.data());
        EXPECT_EQ(frequency(), c.hz * 256) << "period " << c.period;
    }
}

TEST_F(PlayerTest, LinearPitchFromOctave13UpPlaysAtTheTopOfTheTable) {
    SongBuilder b;
    b.put(0, 0, {note(49, 1)});
    load(b.song);
    tick();
    uint32_t top = player->pitch_table[767] << 8;
    struct Case {
        int32_t pitch;
        uint32_t f8;
    };
    // Octave 12, pitch 9216 to 9983, plays the table unshifted, and each octave below shifts right
    // once more. So 9215 is entry 767 halved. A negative pitch counts as 0: entry 0 shifted by 12.
    for (Case c : {Case{9984, top}, Case{20'000, top}, Case{9983, top},
                   Case{9216, player->pitch_table[0] << 8}, Case{9215, (player->pitch_table[767] << 8) >> 1},
                   Case{-100, (player->pitch_table[0] << 8) >> 12}}) {
        ch().pitch = c.pitch;
        compute_outputs(*player, module.data());
        EXPECT_EQ(frequency(), c.f8) << "pitch " << c.pitch;
    }
}

// An Envelope record in module bytes for envelope_step.
std::vector<uint8_t> envelope_bytes(const SongEnvelope& e) {
    // Four header bytes, the first being the index of the last point and not the count, so at
    // least one point is needed. Then come two little-endian 16-bit words per point, ticks and
    // value.
    std::vector<uint8_t> out = {uint8_t(e.points.size() - 1), e.sustain, e.loop_start, e.loop_end};
    for (size_t k = 0; k < e.points.size(); ++k) {
        // The first point has no predecessor, so its tick count is written as 0 whatever the song
        // says.
        uint16_t t = k ? e.points[k].ticks : 0, v = e.points[k].value;
        out.insert(out.end(), {uint8_t(t), uint8_t(t >> 8), uint8_t(v), uint8_t(v >> 8)});
    }
    return out;
}

// Index and time are carried from call to call, as a channel would keep them. The key counts as
// held on ticks before key_off_at; the default of -1 holds it throughout.
std::vector<int32_t> run_envelope(const std::vector<uint8_t>& e, int ticks, int key_off_at = -1) {
    uint32_t index = 0;
    uint16_t time = 0;
    std::vector<int32_t> out;
    for (int t = 0; t < ticks; ++t)
        out.push_back(envelope_step(e.data(), index, time, t < key_off_at || key_off_at < 0));
    return out;
}

TEST(Envelope, SustainPointThatIsAlsoTheLoopEndLoopsWhileHeldAndRunsOnAfterRelease) {
    // 0 -> 64 (2 ticks) -> 128 (2 ticks, sustain and loop end, loop from 1) -> 0 (2 ticks).
    auto e = envelope_bytes(envelope({{0, 0}, {2, 64}, {2, 128}, {2, 0}}, 2, 1, 2));
    // Reaching the loop end returns the loop start's value and goes on from there.
    EXPECT_EQ(run_envelope(e, 10), (std::vector<int32_t>{0, 32, 64, 96, 64, 96, 64, 96, 64, 96}));
    // With the key released from tick 4 on, the loop end no longer turns back: the tick that gave
    // 64 above now gives 128, and the envelope runs down to 0 and holds there.
    EXPECT_EQ(run_envelope(e, 10, 4), (std::vector<int32_t>{0, 32, 64, 96, 128, 64, 0, 0, 0, 0}));
}

TEST(Envelope, LongSteepSegmentsInterpolateWithoutOverflow) {
    auto e = envelope_bytes(envelope({{0, 0}, {300, 256}}));
    auto v = run_envelope(e, 302);
    // 256 x 299 = 76,544 does not fit in 16 bits, so the interpolation needs wider arithmetic than
    // the 16-bit fields of the record.
    for (int t = 0; t < 300; ++t) EXPECT_EQ(v[t], 256 * t / 300) << t;
    EXPECT_EQ(v[300], 256);
    EXPECT_EQ(v[301], 256) << "holds the last point";
    auto down = run_envelope(envelope_bytes(envelope({{0, 256}, {200, 0}})), 200);
    // On the way down it is the drop that is rounded down, not the value: at tick 1 the drop 1.28
    // becomes 1, giving 255 and not 254.
    for (int t = 0; t < 200; ++t) EXPECT_EQ(down[t], 256 - 256 * t / 200) << t;
}

TEST(Envelope, SinglePointHoldsItsValue) {
    auto e = envelope_bytes(envelope({{0, 77}}, 0, 0, 0));
    EXPECT_EQ(run_envelope(e, 4), (std::vector<int32_t>{77, 77, 77, 77}));
}

TEST_F(PlayerTest, StopTakesTwoTicksAndCutsTheVoicesInTheFirst) {
    SongBuilder b(2);
    b.put(0, 0, {note(49, 1)});
    load(b.song);
    tick(2);
    ASSERT_TRUE(replay_request_stop(*player));
    EXPECT_FALSE(replay_request_stop(*player)) << "only a playing player is asked";
    tick();
    EXPECT_EQ(player->play_state.load(), STOPPING);
    EXPECT_EQ(ch(0).voice_flags, KEY_ON | VOICE_STOP);
    // Channel 1 has played no note, so the stop leaves its flags at 0 and raises VOICE_STOP only
    // where a voice was started.
    EXPECT_EQ(ch(1).voice_flags, 0);
    uint32_t row_before = row();
    tick();
    EXPECT_EQ(player->play_state.load(), STOPPED);
    EXPECT_EQ(ch(0).voice_flags, KEY_ON);
    tick(10);
    // Ticks after STOPPED leave the song where it was.
    EXPECT_EQ(row(), row_before);
}

TEST_F(PlayerTest, GlobalVolumeAbove64KeepsFinalVolumeWithin256) {
    SongBuilder b(1, 4, 2);
    b.put(0, 0, {note(49, 1), cmd(SET_GLOBAL_VOLUME, 255)});
    b.put(1, 0, {cmd(SET_VOLUME, 8)});
    load(b.song);
    tick();
    EXPECT_EQ(player->global_volume, 255) << "stored as given";
    EXPECT_EQ(ch().final_volume, 256u);
    tick(2);
    // 8 x 255 >> 4 = 127. The limit applies to the product, not to the global volume: a quiet note
    // is still raised above the 32 that a global volume of 64 would give.
    EXPECT_EQ(ch().final_volume, uint32_t(8 * 255 >> 4));
}

TEST_F(PlayerTest, AutoVibratoSweepsInWhileTheKeyIsOn) {
    // Speed 8 keeps all seven ticks within the first row, so no new row comes in between the
    // measured values.
    SongBuilder b(1, 4, 8);
    b.song.instruments[0].auto_vibrato = AutoVibrato{1, 4, 64, 0};  // square, +64 x depth 64
    b.put(0, 0, {note(49, 1)});
    load(b.song);
    std::vector<int32_t> deltas;
    for (int i = 0; i < 7; ++i) {
        tick();
        deltas.push_back(ch().pitch_delta);
    }
    // a = 64 x 64 = 4,096 scaled by sweep/4 for sweep 0..4, then full; >> 6.
    EXPECT_EQ(deltas, (std::vector<int32_t>{0, 16, 32, 48, 64, 64, 64}));
}

}  // namespace
}  // namespace sound_test
