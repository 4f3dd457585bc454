// The effect commands: memory rules, the ticks each runs on, and the actions.
#include "tests/sound/song_fixture.h"

namespace sound_test {
namespace {

using Rows = std::vector<std::pair<uint32_t, uint32_t>>;

// Runs short songs tick by tick and compares what the player holds after each tick. The builder
// takes channels, rows and ticks per row. A cell's commands run in the order they are listed,
// which several tests depend on.
class EffectsTest : public PlayerTest {
protected:
    // Values of one channel field after each of `n` ticks.
    template <typename F>
    std::vector<int32_t> per_tick(int n, F field) {
        std::vector<int32_t> out;
        for (int i = 0; i < n; ++i) {
            // The tick comes before the reading, so element i is the state that tick i leaves
            // behind, and element 0 belongs to tick 0 of the row.
            tick();
            out.push_back(int32_t(field(ch())));
        }
        return out;
    }
    // The (position, row) of each of `n` rows at speed 1.
    Rows rows(int n) {
        Rows out;
        for (int i = 0; i < n; ++i) {
            tick();
            out.push_back({position(), row()});
        }
        return out;
    }
    static Rows rows_of(std::vector<uint32_t> rs) {
        Rows out;
        // The position is fixed at 0, so this suits only songs that stay at their first position
        // or wrap round to it.
        for (uint32_t r : rs) out.push_back({0, r});
        return out;
    }
};

TEST_F(EffectsTest, Arpeggio37CyclesBaseThirdAndSeventh) {
    SongBuilder b;
    b.put(0, 0, {note(49, 1), cmd(ARPEGGIO, 0x37)});
    load(b.song);
    // A semitone is 64 pitch units: 3 × 64 = 192 and 7 × 64 = 448. The cycle takes three ticks and
    // so fits twice into the row.
    EXPECT_EQ(per_tick(6, [](auto& c) { return c.pitch_delta; }),
              (std::vector<int32_t>{0, 192, 448, 0, 192, 448}));

    b.song.flags = 0;  // period mode: the semitone factor scales the frequency
    // Wherever a test loads another song, it marks the player stopped first; keep this order when
    // adding cases.
    player->play_state = STOPPED;
    load(b.song);
    std::vector<uint32_t> f;
    for (int i = 0; i < 6; ++i) {
        tick();
        f.push_back(frequency());
    }
    // The factors are in 1/256: 304 ÷ 256 is about 1.19 for three semitones, 383 ÷ 256 about 1.50
    // for seven.
    EXPECT_EQ(
        f, (std::vector<uint32_t>{8363 * 256, 8363 * 304, 8363 * 383, 8363 * 256, 8363 * 304, 8363 * 383}));
}

TEST_F(EffectsTest, VolumeSlideRemembersItsLastValueAndThePlainSlideDoesNot) {
    SongBuilder b(1, 8, 4);
    b.put(0, 0, {note(49, 1), cmd(SET_VOLUME, 32), cmd(VOLUME_SLIDE, 2)});
    b.put(1, 0, {cmd(VOLUME_SLIDE, 0)});
    b.put(2, 0, {cmd_signed(VOLUME_SLIDE_PLAIN, -1)});
    b.put(3, 0, {cmd(VOLUME_SLIDE_PLAIN, 0)});
    load(b.song);
    auto v = per_tick(16, [](auto& c) { return c.volume; });
    // Four ticks a row, and the slides skip tick 0. Row 1 repeats the remembered +2 from 38 to 44,
    // row 2 takes off 1 three times, and in row 3 the plain slide's 0 means no change.
    EXPECT_EQ(v, (std::vector<int32_t>{32, 34, 36, 38, 38, 40, 42, 44, 44, 43, 42, 41, 41, 41, 41, 41}));
}

TEST_F(EffectsTest, VolumeLimits) {
    struct Case {
        const char* what;
        Cell cell;
        int32_t volume;
    };
    const Case cases[] = {
        {"fine down by 1 from 0", {note(49, 1), cmd(SET_VOLUME, 0), cmd(FINE_VOLUME_DOWN, 1)}, 0},
        {"fine up past 64", {note(49, 1), cmd(SET_VOLUME, 60), cmd(FINE_VOLUME_UP, 15)}, 64},
        {"set above 64", {note(49, 1), cmd(SET_VOLUME, 200)}, 64},
        {"plain slide below 0", {note(49, 1), cmd(SET_VOLUME, 3), cmd_signed(VOLUME_SLIDE_PLAIN, -15)}, 0},
    };
    for (const Case& c : cases) {
        SongBuilder b(1, 4, 3);
        b.put(0, 0, c.cell);
        player->play_state = STOPPED;
        load(b.song);
        // A whole row of three ticks, so the plain slide runs twice and has to stay at 0 the
        // second time too.
        tick(3);
        EXPECT_EQ(ch().volume, c.volume) << c.what;
    }
}

TEST_F(EffectsTest, Tremor12IsOnForTwoTicksAndOffForThree) {
    SongBuilder b;
    b.put(0, 0, {note(49, 1), cmd(TREMOR, 0x12)});
    b.put(1, 0, {cmd(TREMOR, 0)});
    load(b.song);
    auto d = per_tick(8, [](auto& c) { return c.volume_delta; });
    // Tick 0 is not processed: it keeps the previous tick's value.
    EXPECT_EQ(d, (std::vector<int32_t>{0, 0, 0, -64, -64, -64, -64, 0}));
}

TEST_F(EffectsTest, NoteCut0CutsAtOnceAndNoteCut7NeverAtSpeed6) {
    for (uint8_t at : {0, 3, 7}) {
        SongBuilder b;
        b.put(0, 0, {note(49, 1), cmd(NOTE_CUT, at)});
        player->play_state = STOPPED;
        load(b.song);
        auto v = per_tick(6, [](auto& c) { return c.final_volume; });
        // Full volume is 256 here. The row has ticks 0 to 5, so a cut at 7 never comes due, while
        // a cut at 0 silences the note before it is heard.
        for (int t = 0; t < 6; ++t) EXPECT_EQ(v[t], t >= at ? 0 : 256) << "cut " << int(at) << " tick " << t;
    }
}

TEST_F(EffectsTest, PatternLoopPlaysRows8To15ThreeTimes) {
    SongBuilder b(1, 20, 1);
    b.put(8, 0, {cmd(PATTERN_LOOP, 0)});
    b.put(15, 0, {cmd(PATTERN_LOOP, 2)});
    load(b.song);
    std::vector<uint32_t> expected;
    for (uint32_t r = 0; r < 16; ++r) expected.push_back(r);
    // Parameter 2 means two jumps back, hence two passes on top of the first.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t r = 8; r < 16; ++r) expected.push_back(r);
    for (uint32_t r = 16; r < 20; ++r) expected.push_back(r);
    // After the last row the song wraps round to row 0, which also shows that the loop doesn't
    // start again by itself.
    expected.push_back(0);
    EXPECT_EQ(rows(int(expected.size())), rows_of(expected));
}

TEST_F(EffectsTest, PatternLoopsInTwoChannelsEnd) {
    // Two loops on one row: each channel counts its own passes, and the row
    // moves on when neither jumps (after 12 passes for 3 and 4).
    SongBuilder b(2, 8, 1);
    b.put(2, 0, {cmd(PATTERN_LOOP, 0)});
    b.put(2, 1, {cmd(PATTERN_LOOP, 0)});
    b.put(4, 0, {cmd(PATTERN_LOOP, 2)});
    b.put(4, 1, {cmd(PATTERN_LOOP, 3)});
    load(b.song);
    std::vector<uint32_t> expected = {0, 1};
    // Channel 0 lets the row go on at passes 3, 6, 9 and 12, channel 1 at 4, 8 and 12. One jumping
    // channel is enough to go back, so 12 is the first pass at which neither does.
    for (int pass = 0; pass < 12; ++pass) expected.insert(expected.end(), {2, 3, 4});
    expected.insert(expected.end(), {5, 6, 7});
    EXPECT_EQ(rows(int(expected.size())), rows_of(expected));

    // Nested across channels: an inner loop 2..3 in channel 1 inside an outer
    // loop 0..5 in channel 0.
    SongBuilder n(2, 8, 1);
    n.put(0, 0, {cmd(PATTERN_LOOP, 0)});
    n.put(2, 1, {cmd(PATTERN_LOOP, 0)});
    n.put(3, 1, {cmd(PATTERN_LOOP, 1)});
    n.put(5, 0, {cmd(PATTERN_LOOP, 1)});
    player->play_state = STOPPED;
    load(n.song);
    // The inner loop must be ready again once it has ended: rows 2 and 3 play twice in each of the
    // two outer passes.
    expected = {0, 1, 2, 3, 2, 3, 4, 5, 0, 1, 2, 3, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(rows(int(expected.size())), rows_of(expected));
}

TEST_F(EffectsTest, SetSpeed0RestartsAtTheRestartPosition) {
    SongBuilder b(1, 4, 1);
    b.song.orders = {0, 0, 0};
    b.song.restart_position = 1;
    b.put(1, 0, {cmd(SET_SPEED, 0)});
    load(b.song);
    // Row 1 leads to row 0 of position 1 instead of row 2. The pattern is the same at each
    // position, so only the position tells the restart apart.
    EXPECT_EQ(rows(4), (Rows{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    // The 0 acts as a command and is not stored as the speed.
    EXPECT_EQ(player->header.speed, 1u);
}

TEST_F(EffectsTest, RowEndsWhenTheTickPassesItsLength) {
    // A note delay lets SET_SPEED 2 run on tick 4 of a 6-tick row.
    SongBuilder b(1, 4, 6);
    b.put(0, 0, {cmd(NOTE_DELAY, 4), cmd(SET_SPEED, 2)});
    load(b.song);
    tick(5);
    // Ticks 0 to 4 have run and the next count would be 5, already past the new length of 2. A
    // test for equality would miss the end of the row, so the comparison has to be "at or beyond".
    EXPECT_EQ(player->tick, 0u);
    tick();
    EXPECT_EQ(row(), 1u);

    // A delayed PATTERN_DELAY 0 on tick 8 of a row that PATTERN_DELAY 1 made 12 ticks long.
    SongBuilder d(2, 4, 6);
    d.put(0, 0, {cmd(PATTERN_DELAY, 1)});
    d.put(0, 1, {cmd(NOTE_DELAY, 8), cmd(PATTERN_DELAY, 0)});
    player->play_state = STOPPED;
    load(d.song);
    // Ticks 0 to 8 have run. The delayed command cuts the row back to 6 ticks on tick 8, so the
    // very next tick reads row 1.
    tick(9);
    EXPECT_EQ(row(), 0u);
    tick();
    EXPECT_EQ(row(), 1u);
}

TEST_F(EffectsTest, Retrigger3RestartsOnTick3OnlyAndOnlyASoundingVoice) {
    SongBuilder b(2);
    // The offset of 256 frames makes the restart visible: without it the start address would be
    // the same before and after the retrigger.
    b.put(0, 0, {note(49, 1), cmd(SAMPLE_OFFSET, 1)});
    b.put(1, 0, {cmd(RETRIGGER, 3)});
    b.put(1, 1, {cmd(RETRIGGER, 3)});
    load(b.song);
    tick(6);
    uint32_t device = ch().loop_start_address - 100;  // loop start of the fixture sample
    EXPECT_EQ(ch().start_address, device + 256);
    std::vector<int32_t> flags;
    for (int t = 0; t < 6; ++t) {
        tick();
        // KEY_ON is masked out so that only the playing, stop and start bits are compared.
        flags.push_back(ch().voice_flags & ~KEY_ON);
        EXPECT_EQ(ch(1).voice_flags, 0) << "nothing sounds there";
    }
    const int32_t restart = VOICE_STOP | VOICE_START;
    EXPECT_EQ(flags, (std::vector<int32_t>{VOICE_PLAYING, VOICE_PLAYING, VOICE_PLAYING, restart,
                                           VOICE_PLAYING, VOICE_PLAYING}));
    EXPECT_EQ(ch().start_address, device) << "a retrigger starts the sample from its beginning";
}

TEST_F(EffectsTest, MultiRetriggerWithChangeFDoublesTheVolumeUpTo64) {
    SongBuilder b;
    b.put(0, 0, {note(49, 1), cmd(SET_VOLUME, 5), cmd(MULTI_RETRIGGER, 0xF2)});
    b.put(1, 0, {cmd(MULTI_RETRIGGER, 0)});
    load(b.song);
    auto v = per_tick(8, [](auto& c) { return c.volume; });
    // The count includes tick 0, so an interval of 2 fires on ticks 1, 3 and 5. It runs on into
    // row 1, where parameter 0 recalls 0xF2 and 40 doubles to 80, held at 64.
    EXPECT_EQ(v, (std::vector<int32_t>{5, 10, 10, 20, 20, 40, 40, 64}));
}

TEST_F(EffectsTest, MultiRetriggerVolumeChanges) {
    struct Case {
        uint8_t change;
        int32_t from, to;
    };
    // Changes 0 and 8 leave the volume alone, 6 takes two thirds, 7 half and E one and a half
    // times. The cases for 5 and D check the limits 0 and 64.
    for (Case c :
         {Case{0x0, 30, 30}, Case{0x1, 30, 29}, Case{0x5, 10, 0}, Case{0x6, 30, 20}, Case{0x7, 30, 15},
          Case{0x8, 30, 30}, Case{0x9, 30, 31}, Case{0xD, 60, 64}, Case{0xE, 30, 45}}) {
        SongBuilder b(1, 4, 2);
        b.put(0, 0,
              {note(49, 1), cmd(SET_VOLUME, uint8_t(c.from)),
               cmd(MULTI_RETRIGGER, uint8_t(c.change << 4 | 1))});
        player->play_state = STOPPED;
        load(b.song);
        tick();
        EXPECT_EQ(ch().volume, c.to) << "change " << int(c.change);
    }
}

TEST_F(EffectsTest, NoteDelay2StartsTheNoteOnTick2WithItsDefaults) {
    SongBuilder b;
    b.put(0, 0, {note(49, 1), cmd(SET_VOLUME, 10)});
    // The delay holds back what follows it in the cell, so the note has to come after it.
    b.put(1, 0, {cmd(NOTE_DELAY, 2), note(61, 1)});
    load(b.song);
    tick(6);
    std::vector<int32_t> flags, volume;
    for (int t = 0; t < 4; ++t) {
        tick();
        flags.push_back(ch().voice_flags & ~KEY_ON);
        volume.push_back(ch().volume);
    }
    EXPECT_EQ(flags,
              (std::vector<int32_t>{VOICE_PLAYING, VOICE_PLAYING, VOICE_STOP | VOICE_START, VOICE_PLAYING}));
    // The old note keeps its volume of 10 until the delayed one sets the default of 64.
    EXPECT_EQ(volume, (std::vector<int32_t>{10, 10, 64, 64}));
    EXPECT_EQ(ch().pitch, 1536 + 64 * 60);
}

TEST_F(EffectsTest, ToneportaBeforeTheNoteSlidesAfterItTheNoteStarts) {
    // Pitch counts 64 units a semitone from 1536 at note 1, so note 49 is 4608 and an octave adds
    // 768.
    const int32_t c4 = 1536 + 64 * 48, c5 = c4 + 768;
    // Note first: the tone portamento sees no note, the new note starts.
    SongBuilder b;
    b.put(0, 0, {note(49, 1), cmd(SET_VOLUME, 10)});
    b.put(1, 0, {note(61, 1), cmd(TONE_PORTA, 0x10)});
    load(b.song);
    // Six ticks of row 0 and tick 0 of row 1, the tick on which the new note is read.
    tick(7);
    EXPECT_TRUE(ch().voice_flags & VOICE_START);
    EXPECT_EQ(ch().pitch, c5);

    // Tone portamento first: it takes the note as its target and slides 64 a tick.
    b.put(1, 0, {cmd(TONE_PORTA, 0x10), note(61, 1)});
    b.put(2, 0, {cmd(TONE_PORTA, 0)});
    b.put(3, 0, {cmd(TONE_PORTA, 0)});
    player->play_state = STOPPED;
    load(b.song);
    tick(7);
    EXPECT_EQ(ch().voice_flags & (VOICE_START | VOICE_STOP), 0);
    EXPECT_EQ(ch().pitch, c4);
    EXPECT_EQ(ch().porta_target, c5);
    EXPECT_EQ(ch().volume, 64) << "the instrument number still resets the volume";
    tick(5);
    // The parameter counts 4 units a step, so 0x10 slides 64 on each of ticks 1 to 5: 320 of the
    // 768 units.
    EXPECT_EQ(ch().pitch, c4 + 5 * 64);
    // Rows 2 and 3 recall the speed and offer ten more slides. All fifteen would cover 960 units,
    // so the slide has to stop at the target.
    tick(12);
    EXPECT_EQ(ch().pitch, c5) << "stops exactly on the target";
}

TEST_F(EffectsTest, VibratoUsesSplitMemoryForSpeedAndDepth) {
    SongBuilder b;
    b.put(0, 0, {note(49, 1), cmd(VIBRATO, 0x44)});
    b.put(1, 0, {cmd(VIBRATO, 0)});
    load(b.song);
    auto d = per_tick(8, [](auto& c) { return c.pitch_delta; });
    // Sine at positions 0, 0, 16, 32, 48, 64 (x depth 4 >> 3), advancing 16 a
    // tick except on tick 0; row 1 carries on with the remembered values.
    EXPECT_EQ(d, (std::vector<int32_t>{0, 0, -14, -24, -30, -32, -30, -30}));
}

TEST_F(EffectsTest, SetEnvelopePositionMovesTheVolumeEnvelope) {
    struct Case {
        uint8_t position;
        uint32_t volume;
    };
    for (Case c : {Case{0, 0}, Case{15, 150}, Case{40, 200}}) {
        SongBuilder b;
        // Each point's first number is the distance from the point before it, so the points lie at
        // 0, 10 and 20. Position 15 is halfway from 100 to 200, and 40 is past the end, where the
        // last value holds.
        b.song.instruments[0].volume_envelope = SongEnvelope{{{0, 0}, {10, 100}, {10, 200}}};
        b.put(0, 0, {note(49, 1), cmd(SET_ENVELOPE_POSITION, c.position)});
        player->play_state = STOPPED;
        load(b.song);
        // One tick is enough: the new position counts in the tick that sets it.
        tick();
        EXPECT_EQ(ch().final_volume, c.volume) << "position " << int(c.position);
    }
}

TEST_F(EffectsTest, PanningSlidesStayWithin0To255) {
    SongBuilder b(1, 4, 3);
    b.put(0, 0, {note(49, 1), cmd(SET_PANNING, 250), cmd(PANNING_SLIDE, 15)});
    b.put(1, 0, {cmd(SET_PANNING, 4), cmd_signed(PANNING_SLIDE_PLAIN, -3)});
    load(b.song);
    // The slides run on ticks 1 and 2: 250 + 15 would be 265, and in row 1 the value goes from 4
    // to 1 and then would reach -2. A byte that wrapped round would jump to the opposite side.
    tick(3);
    EXPECT_EQ(ch().panning, 255);
    tick(3);
    EXPECT_EQ(ch().panning, 0);
}

}  // namespace
}  // namespace sound_test
