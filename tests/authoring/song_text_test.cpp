// The song text compiler: how rows become cell entries, what the track
// references do, the instruments' settings, and what it refuses, with the
// place it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/song.h"
#include "authoring/song_text.h"

namespace {

using authoring::CellEntry;

// A song of two channels and one 16-row pattern around `body` (tracks and
// patterns), with two small instruments.
std::string song_around(const std::string& body, const std::string& settings = "") {
    return "song\n"
           "  channels 2\n"
           "  speed 6\n"
           "  tempo 125\n"
           "  instruments 4\n"
           "  orders 0\n" +
           settings +
           "instrument 1 beep\n"
           "  sample wave shape=sine period=32\n"
           "  volume 40\n"
           "  panning 100\n"
           "instrument 3 tick\n"
           "  sample noise length=0.01 loop=0\n"
           "  volume 20\n" +
           body;
}

// Changes the first occurrence only, and returns the text as it came when `from` is absent. A case
// built with it depends on the exact wording of song_around, spaces and line end included; if that
// wording changes, the case silently compiles the unedited song.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// What one compile gave. The tests assert `ok` before they look into `song`, and print `error`
// when that assertion fails.
struct Compiled {
    bool ok;
    authoring::Song song;
    std::string error;
};

// Compiles a single source under the name test.txt, which is why the expected messages begin with
// that name. The result of compile_song goes into `ok` unchecked, so the same helper serves the
// songs that must compile and those that must be refused.
Compiled compile(const std::string& text) {
    Compiled c;
    c.ok = authoring::compile_song({{"test.txt", text}}, c.song, c.error);
    return c;
}

// The cell at row, channel of pattern 0.
authoring::Cell cell(const Compiled& c, uint32_t row, uint32_t channel) {
    // at(0) throws if the song has no pattern 0, so callers assert `ok` first. A cell that find
    // does not give comes back as an empty one, so a test can compare any row with {} but cannot
    // tell an absent cell from a stored cell without entries.
    const authoring::Cell* found = c.song.patterns.at(0).find(row, channel, c.song.channel_count);
    return found ? *found : authoring::Cell{};
}

// Notes count semitones from C-0 = 1, so C-4 is 4 x 12 + 1 = 49 and B-7 is 7 x 12 + 12 = 96. Note
// 0 stands for a row that names an instrument without a note, and instrument 0 for a note without
// an instrument.
CellEntry note(int n, int instrument = 0) { return {uint8_t(sound::NOTE_ENTRY | n), uint8_t(instrument)}; }
// The parameter is stored as one byte, and the casts let signed and unsigned ones share this
// helper: -4 becomes 0xFC, while 0xA3 passes through int8_t and comes out as 0xA3 again.
CellEntry cmd(sound::Command c, int param = 0) { return {uint8_t(c), uint8_t(int8_t(param))}; }

// The extra settings travel through the second argument of song_around, so this also covers song
// lines that follow `orders`.
TEST(SongText, SongSettingsAndInstrumentsBecomeTheHeaderAndRecords) {
    Compiled c = compile(song_around("track t 16\n  0 C-4 beep\npattern 0 16\n  0 t\n",
                                     "  frequencies period\n  restart 0\n"));
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.song.channel_count, 2u);
    EXPECT_EQ(c.song.speed, 6u);
    EXPECT_EQ(c.song.bpm, 125u);
    // The song asks for `frequencies period`, which is the setting that leaves the flags at 0.
    EXPECT_EQ(c.song.flags, 0u);
    EXPECT_EQ(c.song.orders, std::vector<uint8_t>{0});
    // The size follows the line `instruments 4`, not the two instruments defined. Instrument n
    // sits at index n - 1, so beep is at 0 and tick, number 3, is at 2.
    ASSERT_EQ(c.song.instruments.size(), 4u);
    EXPECT_TRUE(c.song.instruments[1].samples.empty());  // 2 is not defined: empty
    EXPECT_TRUE(c.song.instruments[3].samples.empty());
    const authoring::SongSample& beep = c.song.instruments[0].samples.at(0);
    EXPECT_EQ(beep.volume, 40);
    EXPECT_EQ(beep.panning, 100);
    EXPECT_EQ(beep.frames.size(), 32u);
    EXPECT_EQ(beep.flags, sound::SAMPLE_LOOP);  // 8-bit, looping
    EXPECT_EQ(beep.relative_note, 0);
    EXPECT_EQ(beep.finetune, 1);
    const authoring::SongSample& tick = c.song.instruments[2].samples.at(0);
    EXPECT_EQ(tick.flags, 0);           // loop=0
    EXPECT_EQ(tick.relative_note, 24);  // the noise's rate is C-6
    EXPECT_EQ(c.song.patterns.at(0).rows, 16u);
}

// The pad takes the free number 2 and sets each optional part of an instrument, so a part that is
// dropped or lands in the wrong field shows up here.
TEST(SongText, EnvelopesAreReadAsTicksAndValuesOfATracker) {
    Compiled c =
        compile(song_around("instrument 2 pad\n"
                            "  sample wave shape=saw period=32\n"
                            "  bits 16\n"
                            "  tune -12\n"
                            "  finetune 3\n"
                            "  volume-envelope 0:0 10:64 30:32 sustain=1 loop=1-2 fadeout=700\n"
                            "  panning-envelope 0:32 8:0 16:64\n"
                            "  vibrato wave=square sweep=9 depth=4 rate=20\n"
                            "track t 16\n  0 C-4 pad\npattern 0 16\n  0 t\n"));
    ASSERT_TRUE(c.ok) << c.error;
    const authoring::SongInstrument& pad = c.song.instruments[1];
    ASSERT_TRUE(pad.volume_envelope);
    // The text gives absolute ticks and values of 0 to 64; the song keeps the distance from the
    // previous point and four times the value. So 30:32 after 10:64 becomes {30 - 10, 32 x 4} =
    // {20, 128}.
    EXPECT_EQ(pad.volume_envelope->points,
              (std::vector<authoring::EnvelopePoint>{{0, 0}, {10, 256}, {20, 128}}));
    EXPECT_EQ(pad.volume_envelope->sustain, 1);
    EXPECT_EQ(pad.volume_envelope->loop_start, 1);
    EXPECT_EQ(pad.volume_envelope->loop_end, 2);
    EXPECT_EQ(pad.fadeout, 700);
    ASSERT_TRUE(pad.panning_envelope);
    // The same conversion for panning: 16:64 after 8:0 becomes {8, 256}, and the centre, 32,
    // becomes 128.
    EXPECT_EQ(pad.panning_envelope->points,
              (std::vector<authoring::EnvelopePoint>{{0, 128}, {8, 0}, {8, 256}}));
    // The panning envelope is written without a loop, and that has to be stored as ENVELOPE_NONE,
    // because 0 would be a valid point number.
    EXPECT_EQ(pad.panning_envelope->loop_end, sound::ENVELOPE_NONE);
    ASSERT_TRUE(pad.auto_vibrato);
    // The fields are wave, sweep, depth and rate in that order, with `square` stored as 1.
    EXPECT_EQ(*pad.auto_vibrato, (authoring::AutoVibrato{1, 9, 4, 20}));
    const authoring::SongSample& s = pad.samples.at(0);
    EXPECT_EQ(s.flags, sound::SAMPLE_LOOP | sound::SAMPLE_16BIT);
    // A period of 32 frames needs no transposing of its own, so `tune -12` arrives unchanged. With
    // another period the two would add up.
    EXPECT_EQ(s.relative_note, -12);
    // The written finetune is added to the generator's own: 3 + 1 = 4. The beep above, with no
    // finetune line, shows the 1 alone.
    EXPECT_EQ(s.finetune, 4);
}

// One row, as written in a track and placed plainly, and the entries it
// gives, in the order the player runs them.
struct RowCase {
    // The part of a track line after the row number: the note, then the instrument, then the
    // commands. Two dots hold the instrument's place when commands follow without one.
    const char* row;
    // The whole cell, compared in order and in full, so an extra entry fails the case as well as a
    // missing one.
    std::vector<CellEntry> entries;
};

// Order matters because the player runs a cell's entries one after another. In the A-4 row the
// delay and the glide are written after the volume but must come out before the note, while the
// volume stays behind it.
TEST(SongText, RowsBecomeEntriesInTheOrderThePlayerNeeds) {
    // Some numbers traced: `acc=50` on beep, whose volume is 40, gives SET_VOLUME 40 x 50 / 100 =
    // 20. `vib=48`, `arp=37` and `mretrig=A3` are read as two hex digits, so 48 means 0x48, while
    // `vol=20` and `offset=8` are decimal. `off=3` becomes a pair, NOTE_DELAY 3 and KEY_OFF, and
    // `off=0` needs no delay and gives KEY_OFF alone.
    const std::vector<RowCase> cases = {
        {"C-4 beep", {note(49, 1)}},
        {"C#4", {note(50)}},
        {"B-7 1", {note(96, 1)}},
        {"... beep", {note(0, 1)}},
        {"===", {cmd(sound::KEY_OFF)}},
        {"... .. vol=20", {cmd(sound::SET_VOLUME, 20)}},
        // Delay and tone portamento act on the note of their cell: before it.
        {"A-4 beep vol=30 delay=2 glide=8",
         {cmd(sound::NOTE_DELAY, 2), cmd(sound::TONE_PORTA, 8), note(58, 1), cmd(sound::SET_VOLUME, 30)}},
        // acc= is a volume in percent of the instrument's.
        {"C-4 beep acc=50", {note(49, 1), cmd(sound::SET_VOLUME, 20)}},
        // off=T: a key-off that waits for tick T, after everything else.
        {"C-4 beep off=3 vib=48",
         {note(49, 1), cmd(sound::VIBRATO, 0x48), cmd(sound::NOTE_DELAY, 3), cmd(sound::KEY_OFF)}},
        {"... .. off=0", {cmd(sound::KEY_OFF)}},
        {"... .. arp=37 vslide=-4 pslide=+2",
         {cmd(sound::ARPEGGIO, 0x37), cmd(sound::VOLUME_SLIDE, -4), cmd(sound::PANNING_SLIDE, 2)}},
        {"... .. vibwave=rampdown+keep tremwave=square",
         {cmd(sound::VIBRATO_WAVEFORM, 6), cmd(sound::TREMOLO_WAVEFORM, 1)}},
        {"... .. mretrig=A3 retrig=2 cut=4 tremor=21",
         {cmd(sound::MULTI_RETRIGGER, 0xA3), cmd(sound::RETRIGGER, 2), cmd(sound::NOTE_CUT, 4),
          cmd(sound::TREMOR, 0x21)}},
        {"... .. up=5 down=6 fineup=1 finedown=2 xfineup=3 xfinedown=4",
         {cmd(sound::PORTA_UP, 5), cmd(sound::PORTA_DOWN, 6), cmd(sound::FINE_PORTA_UP, 1),
          cmd(sound::FINE_PORTA_DOWN, 2), cmd(sound::EXTRA_FINE_PORTA_UP, 3),
          cmd(sound::EXTRA_FINE_PORTA_DOWN, 4)}},
        {"... .. offset=8 envpos=12 gvol=40 gslide=-1",
         {cmd(sound::SAMPLE_OFFSET, 8), cmd(sound::SET_GLOBAL_VOLUME, 40),
          cmd(sound::GLOBAL_VOLUME_SLIDE, -1)}},
    };
    for (const RowCase& k : cases) {
        // The row goes in at row 3 and the track into channel 1, so a compiler that mixed up rows
        // and channels, or put everything at the start, would not pass.
        Compiled c =
            compile(song_around(std::string("track t 16\n  3 ") + k.row + "\npattern 0 16\n  1 t\n"));
        ASSERT_TRUE(c.ok) << k.row << ": " << c.error;
        authoring::Cell got = cell(c, 3, 1);
        // envpos sits between offset and gvol in the written order.
        if (std::string(k.row).find("envpos") != std::string::npos) {
            // The expected list of this case holds only the other three entries. The envelope
            // position is checked here and then taken out, so that the comparison below still
            // fits. The size is asserted first because got[1] must exist.
            ASSERT_EQ(got.size(), 4u);
            EXPECT_EQ(got[1], cmd(sound::SET_ENVELOPE_POSITION, 12));
            got.erase(got.begin() + 1);
        }
        EXPECT_EQ(got, k.entries) << k.row;
    }
}

// A track placed through a reference with modifiers, and the cells of
// pattern 0 it gives: (row, entries) for channel 0.
struct RefCase {
    // The reference as it stands on a channel line: the track's name, then its modifiers, which
    // can be combined.
    const char* reference;
    // Only the rows listed are checked. A row that must be empty has to be listed with {}, as row
    // 8 is for `t*2`.
    std::vector<std::pair<uint32_t, std::vector<CellEntry>>> cells;
};

TEST(SongText, TrackReferencesTransposeRepeatShiftDelayScaleAndPan) {
    // Three kinds of row that the modifiers treat differently: a note with its instrument, a note
    // without one but with a written volume, and a key-off.
    const char* track =
        "track t 4\n"
        "  0 C-4 beep\n"
        "  2 E-4 .. vol=60\n"
        "  3 ===\n";
    // Traced: `t*2` repeats the 4 rows, so row 0 returns at row 4, the key-off at 3 + 4 = 7, and
    // row 8 is past the end. `t>2` moves row 2 to (2 + 2) mod 4 = 0. `%50` turns beep's volume 40
    // into 20 and the written 60 into 30; `t:tick%50` takes tick's volume 20 and gives 10. `t@32`
    // sets the panning at the note that names an instrument, and not at the bare E-4.
    const std::vector<RefCase> cases = {
        {"t", {{0, {note(49, 1)}}, {2, {note(53), cmd(sound::SET_VOLUME, 60)}}, {3, {cmd(sound::KEY_OFF)}}}},
        {"t+12", {{0, {note(61, 1)}}, {2, {note(65), cmd(sound::SET_VOLUME, 60)}}}},
        {"t-5", {{0, {note(44, 1)}}}},
        {"t*2", {{0, {note(49, 1)}}, {4, {note(49, 1)}}, {7, {cmd(sound::KEY_OFF)}}, {8, {}}}},
        // Shifted rows wrap round the track.
        {"t>2",
         {{2, {note(49, 1)}}, {0, {note(53), cmd(sound::SET_VOLUME, 60)}}, {1, {cmd(sound::KEY_OFF)}}}},
        // Notes and key-offs wait; a note that names an instrument is given
        // its scaled volume, written volumes are scaled.
        {"t~2%50",
         {{0, {cmd(sound::NOTE_DELAY, 2), note(49, 1), cmd(sound::SET_VOLUME, 20)}},
          {2, {cmd(sound::NOTE_DELAY, 2), note(53), cmd(sound::SET_VOLUME, 30)}},
          {3, {cmd(sound::NOTE_DELAY, 2), cmd(sound::KEY_OFF)}}}},
        {"t@32",
         {{0, {note(49, 1), cmd(sound::SET_PANNING, 32)}}, {2, {note(53), cmd(sound::SET_VOLUME, 60)}}}},
        {"t:tick%50", {{0, {note(49, 3), cmd(sound::SET_VOLUME, 10)}}}},
        {"t*2+1>1",
         {{1, {note(50, 1)}}, {5, {note(50, 1)}}, {0, {cmd(sound::KEY_OFF)}}, {4, {cmd(sound::KEY_OFF)}}}},
    };
    for (const RefCase& k : cases) {
        // The reference is placed at the start of channel 0, so a row of the track and the row of
        // the pattern have the same number until a modifier moves it.
        Compiled c = compile(song_around(std::string(track) + "pattern 0 16\n  0 " + k.reference + "\n"));
        ASSERT_TRUE(c.ok) << k.reference << ": " << c.error;
        for (const auto& [row, entries] : k.cells)
            EXPECT_EQ(cell(c, row, 0), entries) << k.reference << " row " << row;
    }
}

TEST(SongText, TracksFollowEachOtherInAChannelAndLeaveTheRestEmpty) {
    // Track a takes rows 0 and 1, three rounds of the one-row rest take rows 2 to 4, and b takes
    // rows 5 to 7. The note in row 1 of b therefore lands in row 5 + 1 = 6.
    Compiled c =
        compile(song_around("track a 2\n  0 C-4 beep\n"
                            "track b 3\n  1 D-4 beep\n"
                            "track rest 1\n"
                            "pattern 0 16\n  0 a rest*3 b\n"));
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(cell(c, 0, 0), (authoring::Cell{note(49, 1)}));
    EXPECT_EQ(cell(c, 6, 0), (authoring::Cell{note(51, 1)}));
    // Rows 1, 2, 5 and 7 lie inside the placed tracks but hold nothing; row 15 lies after the last
    // track, where the channel just stays empty.
    for (uint32_t row : {1u, 2u, 5u, 7u, 15u}) EXPECT_TRUE(cell(c, row, 0).empty()) << row;
    // Channel 1 has no line in the pattern at all, which is allowed and leaves it empty.
    for (uint32_t row = 0; row < 16; ++row) EXPECT_TRUE(cell(c, row, 1).empty()) << row;
}

TEST(SongText, LayersMergeIntoOneCellInPlayingOrder) {
    // Both layers fill the 16 rows: 4 rounds of 4 rows and 8 rounds of 2. Row r of the pattern
    // thus joins row r mod 4 of `notes` with row r mod 2 of `pump`.
    Compiled c =
        compile(song_around("track notes 4\n  0 C-4 beep vol=30\n  1 D-4 beep off=2\n  2 E-4\n"
                            "track pump 2\n  0 ... .. vfinecol=-8 vslide=+1\n  1 ... .. glide=3\n"
                            "pattern 0 16\n  0 notes*4 | pump*8\n"));
    ASSERT_TRUE(c.ok) << c.error;
    // Entries of the first layer stand before those of the second where the playing order does not
    // demand otherwise.
    EXPECT_EQ(cell(c, 0, 0),
              (authoring::Cell{note(49, 1), cmd(sound::SET_VOLUME, 30),
                               cmd(sound::FINE_VOLUME_SLIDE_PLAIN, -8), cmd(sound::VOLUME_SLIDE, 1)}));
    // The other layer's entries come before a key-off that waits.
    EXPECT_EQ(cell(c, 1, 0), (authoring::Cell{cmd(sound::TONE_PORTA, 3), note(51, 1),
                                              cmd(sound::NOTE_DELAY, 2), cmd(sound::KEY_OFF)}));
    EXPECT_EQ(cell(c, 2, 0), (authoring::Cell{note(53), cmd(sound::FINE_VOLUME_SLIDE_PLAIN, -8),
                                              cmd(sound::VOLUME_SLIDE, 1)}));
    // The last full round: 14 mod 4 = 2 and 14 mod 2 = 0, the same pair of rows as in row 2, so
    // the cell must be the same.
    EXPECT_EQ(cell(c, 14, 0), (authoring::Cell{note(53), cmd(sound::FINE_VOLUME_SLIDE_PLAIN, -8),
                                               cmd(sound::VOLUME_SLIDE, 1)}));
    // The same track twice puts C-4 in row 0 from both layers. One cell can hold one note only, so
    // this is refused, even though the two notes are equal.
    Compiled clash = compile(song_around("track a 4\n  0 C-4 beep\npattern 0 16\n  0 a | a\n"));
    EXPECT_FALSE(clash.ok);
    EXPECT_NE(clash.error.find("pattern 0 row 0 channel 0: two layers put a note in one cell"),
              std::string::npos)
        << clash.error;
}

TEST(SongText, AnEmptyPatternHasNoCells) {
    Compiled c = compile(song_around("pattern 0 16\n"));
    ASSERT_TRUE(c.ok) << c.error;
    // Looks at the stored cells directly, because cell() would give an empty cell in either case.
    EXPECT_TRUE(c.song.patterns.at(0).cells.empty());
}

// Sources the compiler refuses, and what the message must say.
struct Refusal {
    // A label for the failure output; the compiler does not see it.
    const char* what;
    // The complete source text, with everything it needs apart from the one fault under test.
    std::string text;
    std::vector<std::string> message;  // all of these, in the message
};

TEST(SongText, RefusesWhatTheEnginePlaysBadlyNamingRowAndChannel) {
    // The limits, traced: C-8 is 8 x 12 + 1 = 97, one past B-7. B-0 is 12, and 12 - 12 = 0 is
    // below C-0. The crowded cell holds one note and eight commands, 9 entries. At speed 6 a row
    // has ticks 0 to 5, so a delay of 4 + 2 = 6 or a key-off at 5 + 1 = 6 would not come. For the
    // tempo of the song, the standard `tempo 125` line is taken out so that `tempo 20` is the only
    // one.
    const std::vector<Refusal> cases = {
        {"two pattern loops on one row",
         song_around("track a 16\n  0 ... .. loop=0\n  4 ... .. loop=2\n"
                     "track b 16\n  4 ... .. loop=0\n"
                     "pattern 0 16\n  0 a\n  1 b\n"),
         {"test.txt:", "pattern 0 row 4 channel 1", "two pattern loops on one row", "channel 0"}},
        {"a tempo below 32 in a cell",
         song_around("track a 16\n  7 ... .. tempo=31\npattern 0 16\n  1 a\n"),
         {"pattern 0 row 7 channel 1", "tempo 31 is below 32"}},
        {"a tempo below 32 in the song",
         replaced(song_around("pattern 0 16\n", "  tempo 20\n"), "  tempo 125\n", ""),
         {"test.txt:", "tempo 20 is below 32"}},
        {"a global volume above 64",
         song_around("track a 16\n  2 ... .. gvol=65\npattern 0 16\n  0 a\n"),
         {"pattern 0 row 2 channel 0", "global volume 65 is above 64"}},
        {"a speed change after a note delay",
         song_around("track a 16\n  5 C-4 beep delay=2\ntrack b 16\n  5 ... .. speed=3\n"
                     "pattern 0 16\n  0 a\n  1 b\n"),
         {"pattern 0 row 5 channel 1", "speed change after a note delay", "channel 0"}},
        {"a pattern delay after a note delay in its own cell",
         song_around("track a 16\n  5 C-4 beep delay=2 pdelay=2\npattern 0 16\n  1 a\n"),
         {"pattern 0 row 5 channel 1", "pattern-delay change after a note delay"}},
        {"a loop end without its start",
         song_around("track a 16\n  9 ... .. loop=1\npattern 0 16\n  1 a\n"),
         {"pattern 0 row 9 channel 1", "pattern loop of length 0"}},
        {"an instrument above the count",
         song_around("track a 16\n  3 C-4 5\npattern 0 16\n  0 a\n"),
         {"pattern 0 row 3 channel 0", "instrument 5 is outside the song's 1..4"}},
        {"a note above B-7",
         song_around("track a 16\n  3 C-8 beep\npattern 0 16\n  0 a\n"),
         {"pattern 0 row 3 channel 0", "note 97", "outside 1..96"}},
        {"a note transposed below C-0",
         song_around("track a 16\n  1 B-0 beep\npattern 0 16\n  0 a-12\n"),
         {"pattern 0 row 1 channel 0", "note 0 (after transposing)"}},
        {"more than 8 entries in a cell",
         song_around("track a 16\n  6 C-4 beep delay=1 vol=3 vib=11 up=1 down=1 arp=11 cut=5 retrig=2\n"
                     "pattern 0 16\n  1 a\n"),
         {"pattern 0 row 6 channel 1", "9 entries in one cell"}},
        {"a note delay the row never reaches",
         song_around("track a 16\n  2 C-4 beep delay=4\npattern 0 16\n  0 a~2\n"),
         {"pattern 0 row 2 channel 0", "note delay of 6 ticks at speed 6"}},
        {"a key-off the row never reaches",
         song_around("track a 16\n  3 ... .. off=5\npattern 0 16\n  1 a~1\n"),
         {"pattern 0 row 3 channel 1", "key-off after 6 ticks at speed 6"}},
    };
    for (const Refusal& k : cases) {
        Compiled c = compile(k.text);
        EXPECT_FALSE(c.ok) << k.what;
        // Each part is searched on its own, anywhere in the message, so the wording between the
        // parts may change without breaking the test.
        for (const std::string& part : k.message)
            EXPECT_NE(c.error.find(part), std::string::npos)
                << k.what << ": \"" << c.error << "\" lacks \"" << part << "\"";
    }
}

TEST(SongText, RefusesBadTextWithItsLine) {
    // Many of these songs define no pattern 0 although `orders 0` names it. They still expect the
    // message about the bad line, so faults of the text itself must be reported ahead of missing
    // patterns. Line numbers count from song_around: the body's first line is 14, its second 15
    // and its third 16.
    const std::vector<Refusal> cases = {
        {"an unknown command",
         song_around("track a 16\n  0 C-4 beep wobble=3\n"),
         {"test.txt:15:", "unknown command"}},
        {"a bad note", song_around("track a 16\n  0 H-4 beep\n"), {"test.txt:15:", "is not a note"}},
        {"rows out of order",
         song_around("track a 16\n  4 C-4\n  2 C-4\n"),
         {"test.txt:16:", "rows must rise"}},
        {"a row beyond its track",
         song_around("track a 8\n  8 C-4\n"),
         {"test.txt:15:", "row 8 is outside 0..7"}},
        {"a volume above 64", song_around("track a 16\n  0 C-4 beep vol=65\n"), {"test.txt:15:", "vol 65"}},
        {"a signed slide out of range", song_around("track a 16\n  0 ... .. vslide=+16\n"), {"vslide +16"}},
        {"an unknown track",
         song_around("pattern 0 16\n  0 nothing\n"),
         {"test.txt:15:", "no track is called nothing"}},
        {"tracks past the pattern",
         song_around("track a 16\npattern 0 16\n  0 a a\n"),
         {"test.txt:16:", "run past the 16 rows"}},
        {"an unknown instrument",
         song_around("track a 16\n  0 C-4 flute\npattern 0 16\n  0 a\n"),
         {"test.txt:15:", "no instrument is called flute"}},
        {"a channel beyond the song",
         song_around("track a 16\npattern 0 16\n  2 a\n"),
         {"channel 2 of a song of 2"}},
        {"a pattern missing from the numbers", song_around("pattern 1 16\n"), {"pattern 0 is not defined"}},
        {"an order naming no pattern",
         replaced(song_around("pattern 0 16\n"), "orders 0", "orders 0 3"),
         {"order names pattern 3"}},
        {"an envelope loop of length 0",
         song_around("instrument 2 x\n  sample wave\n  volume-envelope 0:64 5:32 10:0 loop=1-1\n"),
         {"test.txt:16:", "envelope loop 1-1 of length 0"}},
        {"an envelope whose first point is late",
         song_around("instrument 2 x\n  sample wave\n  volume-envelope 4:64\n"),
         {"first envelope point"}},
        {"a sustain point beyond the envelope",
         song_around("instrument 2 x\n  sample wave\n  volume-envelope 0:64 5:0 sustain=2\n"),
         {"sustain point 2"}},
        {"an unknown generator",
         song_around("instrument 2 x\n  sample theremin\n"),
         {"test.txt:15:", "unknown generator theremin"}},
        {"an unknown generator parameter",
         song_around("instrument 2 x\n  sample wave colour=red\n"),
         {"test.txt:15:", "wave: unknown parameter colour"}},
        {"a period that is not a power of two",
         song_around("instrument 2 x\n  sample wave period=48\n"),
         {"period=48 is not a power of two"}},
        {"an instrument without a sample",
         song_around("instrument 2 x\n  volume 3\ntrack a 16\npattern 0 16\n"),
         {"test.txt:14:", "instrument x has no sample line"}},
        {"an instrument above the declared count",
         song_around("instrument 9 x\n  sample wave\n"),
         {"instrument 9 is above the 4 instruments"}},
        {"a line outside any block", "channels 4\n", {"test.txt:1:", "outside a song"}},
    };
    for (const Refusal& k : cases) {
        // Failures here are EXPECT and not ASSERT, so one wrong message does not hide the cases
        // after it.
        Compiled c = compile(k.text);
        EXPECT_FALSE(c.ok) << k.what;
        for (const std::string& part : k.message)
            EXPECT_NE(c.error.find(part), std::string::npos)
                << k.what << ": \"" << c.error << "\" lacks \"" << part << "\"";
    }
}

TEST(SongText, TextsAreReadOneAfterAnotherAndNamedInMessages) {
    std::string all = song_around("track a 16\n  0 C-4 beep\npattern 0 16\n  0 a\n");
    // The cut falls between the instruments and the tracks, so the second text uses `beep`, which
    // only the first one defines.
    size_t cut = all.find("track a");
    authoring::Song song;
    std::string error;
    ASSERT_TRUE(
        authoring::compile_song({{"one.txt", all.substr(0, cut)}, {"two.txt", all.substr(cut)}}, song, error))
        << error;
    // The bad note is on the second line of the second text, so line numbers must start again at 1
    // with each text.
    EXPECT_FALSE(authoring::compile_song(
        {{"one.txt", all.substr(0, cut)}, {"two.txt", "track b 16\n  0 X-1\n"}}, song, error));
    // rfind with position 0 can match only at the very start, so this checks that the message
    // begins with the place.
    EXPECT_EQ(error.rfind("two.txt:2:", 0), 0u) << error;
}

TEST(SongText, BuildingTwiceGivesTheSameModule) {
    // Drum and supersaw are the generators with the most arithmetic in this file's songs, and they
    // take the free numbers 2 and 4. Comparing whole modules also covers the header, the patterns
    // and the order in which everything is written.
    std::string text = song_around(
        "instrument 2 drum\n  sample drum length=0.05\n"
        "instrument 4 saw\n  sample supersaw period=16 cycles=16 voices=3\n"
        "track a 16\n  0 C-4 drum\n  4 A-3 saw\npattern 0 16\n  0 a\n");
    std::vector<uint8_t> first, second;
    std::string error;
    ASSERT_TRUE(authoring::build_module({{"a.txt", text}}, first, error)) << error;
    ASSERT_TRUE(authoring::build_module({{"a.txt", text}}, second, error)) << error;
    EXPECT_EQ(first, second);
    sound::ModuleCheck check;
    // Two equal builds could be equally broken, so the module must also pass the engine's own
    // check.
    EXPECT_TRUE(sound::module_check(first.data(), first.size(), check)) << check.message;
}

}  // namespace
