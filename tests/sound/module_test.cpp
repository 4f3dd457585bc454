// The module layout: what song_write lays out, what module_load's walk finds,
// and module_check's refusal of every malformed module.
#include <random>

#include "tests/sound/song_fixture.h"

namespace sound_test {
namespace {

// The record offsets module_load finds in a copy of `bytes`.
struct Offsets {
    // A 0 stands for a slot with no record: the tests expect it for a pattern past the song's last
    // and for an empty instrument. It can't clash with a real offset, since the 32-byte header
    // comes first.
    uint32_t patterns[MAX_PATTERNS];
    uint32_t instruments[MAX_INSTRUMENTS];
    uint32_t first_samples[MAX_INSTRUMENTS];
};

class ModuleTest : public PlayerTest {
protected:
    // Loads a private copy into a scratch player state, so neither `bytes` nor the fixture's
    // player state is what module_load works on. The results are offsets from the module's start,
    // not pointers, so they stay usable with the caller's own bytes after the copy is gone.
    Offsets walk(const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> copy = bytes;
        auto scratch = std::make_unique<PlayerState>();
        module_load(copy.data(), *scratch);
        scratch->play_state = STOPPED;
        Offsets o;
        std::memcpy(o.patterns, scratch->pattern_table, sizeof o.patterns);
        std::memcpy(o.instruments, scratch->instrument_table, sizeof o.instruments);
        std::memcpy(o.first_samples, scratch->first_sample_table, sizeof o.first_samples);
        player_attach(player.get(), nullptr, nullptr);
        return o;
    }
    // Gives "ok" or the refusal's text, as a std::string so that it outlives the local
    // ModuleCheck.
    static std::string check_message(const std::vector<uint8_t>& bytes) {
        ModuleCheck c;
        bool ok = module_check(bytes.data(), bytes.size(), c);
        return ok ? "ok" : c.message;
    }
};

TEST_F(ModuleTest, WalkFindsEveryRecordAndTheEnd) {
    Song song = rich_song();
    std::vector<uint8_t> bytes = layout(song);
    ModuleCheck c;
    ASSERT_TRUE(module_check(bytes.data(), bytes.size(), c)) << c.message;
    EXPECT_EQ(c.size, bytes.size());
    Offsets o = walk(bytes);
    // The first pattern follows the 32-byte header and one byte for each of the song's three
    // orders, so it starts at 35.
    EXPECT_EQ(o.patterns[0], 32u + 3);
    EXPECT_EQ(read_u32(bytes.data() + o.patterns[1]), 8u) << "an empty pattern is an 8-byte record";
    EXPECT_EQ(o.patterns[2], 0u);
    EXPECT_NE(o.instruments[0], 0u);
    EXPECT_EQ(o.instruments[1], 0u) << "empty instrument";
    // A sample record begins with its own size, so adding that size to the record's offset reaches
    // the next sample. Two such steps pass both samples of instrument 1.
    uint32_t sample0 = read_u32(bytes.data() + o.first_samples[0]);
    uint32_t sample1 = read_u32(bytes.data() + o.first_samples[0] + sample0);
    EXPECT_EQ(o.instruments[2], o.first_samples[0] + sample0 + sample1 + 2)
        << "after the 2-byte empty instrument";
    // Trailing bytes (the next embedded block) are not part of the module.
    bytes.insert(bytes.end(), 100, 0xEE);
    ASSERT_TRUE(module_check(bytes.data(), bytes.size(), c));
    // The reported size is the end of the last record, not the length passed in, which is now 100
    // bytes greater.
    EXPECT_EQ(c.size, bytes.size() - 100);
}

TEST_F(ModuleTest, EmptyInstrumentIsTwoBytesWhateverItsFlags) {
    std::vector<uint8_t> bytes = layout(rich_song());
    Offsets before = walk(bytes);
    // Instrument numbers here count from 1 while the table counts from 0: instruments[2] is
    // instrument 3, and the two bytes before it are the whole of instrument 2.
    uint32_t empty = before.instruments[2] - 2;  // instrument 2 sits just before 3
    ASSERT_EQ(bytes[empty], 0);
    // The first byte, 0, is what makes the instrument empty. Setting bits in the second must not
    // make the walk expect envelopes or samples, or instrument 3 would be found at a different
    // offset.
    bytes[empty + 1] = 0x0F;
    EXPECT_EQ(check_message(bytes), "ok");
    Offsets after = walk(bytes);
    EXPECT_EQ(after.instruments[2], before.instruments[2]);
    EXPECT_EQ(after.instruments[1], 0u);
}

// Frames of one written sample, guard frames included.
std::vector<int32_t> stored_frames(const SongSample& s) {
    SongBuilder b;
    b.song.instruments[0].samples = {s};
    std::vector<uint8_t> bytes = layout(b.song);
    // The only sample is the module's last record.
    uint32_t frames = uint32_t(s.frames.size()) + GUARD_FRAMES;
    // Sizes are counted in bytes from here on: 292 frames of 16 bits become 295 with the guards,
    // so the data starts 590 bytes before the module's end.
    uint32_t bpf = (s.flags & SAMPLE_16BIT) ? 2 : 1;
    const uint8_t* data = bytes.data() + bytes.size() - frames * bpf;
    // Confirms that counting back from the end really landed on a sample record, before any frame
    // is read from it.
    EXPECT_EQ(read_u32(data - SAMPLE_HEADER_SIZE), SAMPLE_HEADER_SIZE + frames * bpf);
    std::vector<int32_t> out;
    // Both widths are sign-extended to int32_t, so 8-bit and 16-bit samples can be compared with
    // the same expected numbers.
    for (uint32_t i = 0; i < frames; ++i)
        out.push_back(bpf == 2 ? int16_t(read_u16(data + 2 * i)) : int8_t(data[i]));
    return out;
}

TEST_F(ModuleTest, GuardFramesFollowTheLoop) {
    // The looping 16-bit sample of 292 frames with loop start 40.
    SongSample s = ramp_sample(292, SAMPLE_16BIT | SAMPLE_LOOP, 40);
    auto f = stored_frames(s);
    ASSERT_EQ(f.size(), 295u);
    EXPECT_EQ(f[292], f[40]);
    EXPECT_EQ(f[293], f[41]);
    EXPECT_EQ(f[294], f[42]);

    struct Case {
        const char* what;
        SongSample sample;
        std::vector<int32_t> guards;
    };
    // In these ten-frame ramps a frame's value is its index, so the guards read as frame numbers.
    // A forward loop from 8 has only frames 8 and 9, so three guards wrap to 8, 9, 8. The
    // ping-pong loop from 8 mirrors to 9, 8 and then repeats 8, since frame 7 lies outside the
    // loop.
    const Case cases[] = {
        {"no loop: silence after the end", ramp_sample(10), {0, 0, 0}},
        {"ping-pong: mirrored from the last frame",
         ramp_sample(10, SAMPLE_LOOP | SAMPLE_PINGPONG, 2),
         {9, 8, 7}},
        {"ping-pong loop of two frames: the mirror stays inside the loop",
         ramp_sample(10, SAMPLE_LOOP | SAMPLE_PINGPONG, 8),
         {9, 8, 8}},
        {"loop of one frame", ramp_sample(10, SAMPLE_LOOP, 9), {9, 9, 9}},
        {"loop of two frames", ramp_sample(10, SAMPLE_LOOP, 8), {8, 9, 8}},
        {"empty sample", ramp_sample(0), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto g = stored_frames(c.sample);
        // The guards are the last three frames whatever the sample's length, which also covers the
        // empty sample, where they are the only frames.
        EXPECT_EQ(std::vector<int32_t>(g.end() - 3, g.end()), c.guards) << c.what;
    }
}

TEST_F(ModuleTest, EveryTruncationIsRefused) {
    std::vector<uint8_t> bytes = layout(rich_song());
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Each prefix gets a vector of its own length, so a read past the cut leaves the vector
        // instead of quietly finding the rest of the good module.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        ModuleCheck c;
        ASSERT_FALSE(module_check(cut.data(), cut.size(), c))
            << "accepted " << n << " of " << bytes.size() << " bytes";
        ASSERT_NE(c.message[0], 0);
    }
}

TEST_F(ModuleTest, MalformedFieldsAreRefusedWithAReason) {
    const std::vector<uint8_t> good = layout(rich_song());
    Offsets o = walk(good);
    const uint32_t p0 = o.patterns[0];
    const uint32_t ins1 = o.instruments[0];
    // These offsets are worked out by hand from the shape of rich_song's first instrument: two
    // bytes, the sample map, a volume envelope of 3 points, a panning envelope of 2, then the
    // auto-vibrato. A change to that instrument must be followed here, or the cases below would
    // damage other fields.
    const uint32_t venv = ins1 + 2 + SAMPLE_MAP_SIZE;
    const uint32_t penv = venv + envelope_size(3, true);
    const uint32_t vib = penv + envelope_size(2, false);
    const uint32_t smp = o.first_samples[0];
    struct Case {
        const char* expect;  // part of the message
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };
    // Spells a value as four little-endian bytes, the order in which the module stores its 32-bit
    // fields.
    auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    // Each case damages one field of a good module. Envelope points take four bytes from offset 4,
    // a 16-bit tick and then a 16-bit value, so venv + 6 + 4 is the value of point 1, and the
    // bytes 1, 1 make it 257. In a pattern, p0 + 8 is the first cell's entry count and p0 + 9 its
    // first entry, where the top bit marks a note.
    const Case cases[] = {
        {"song length 0", 0x00, u32(0)},
        {"song length 257", 0x00, u32(257)},
        {"restart position 3", 0x04, u32(3)},
        {"0 channels", 0x08, u32(0)},
        {"33 channels", 0x08, u32(33)},
        {"0 patterns", 0x0C, u32(0)},
        {"257 patterns", 0x0C, u32(257)},
        {"0 instruments", 0x10, u32(0)},
        {"129 instruments", 0x10, u32(129)},
        {"speed 0", 0x18, u32(0)},
        {"tempo 5000", 0x1C, u32(5000)},
        {"record size 7", p0, u32(7)},
        {"runs past the end", p0, u32(0x7FFFFFF0)},
        {"0 rows", p0 + 4, u32(0)},
        {"257 rows", p0 + 4, u32(257)},
        {"9 entries", p0 + 8, {9}},
        {"note 97", p0 + 9, {0x80 | 97}},
        {"instrument 4 of 3", p0 + 10, {4}},
        {"unknown command 0x30", p0 + 9, {0x30}},
        {"after its 16 rows", p0, u32(read_u32(good.data() + p0) + 2)},
        {"sustain point 4", venv + 1, {4}},
        {"loop 1..7", venv + 3, {7}},
        {"point 0 is not at tick 0", venv + 4, {1, 0}},
        {"value 257", venv + 6 + 4, {1, 1}},
        {"panning envelope loop 3..2", penv + 2, {3}},
        {"auto-vibrato waveform 4", vib, {4}},
        {"record size", smp, u32(read_u32(good.data() + smp) + 1)},
        {"unknown flags 0x88", smp + SAMPLE_FLAGS, {0x88}},
        {"loop start 1000", smp + SAMPLE_LOOP_START, u32(1000)},
        {"device fields", smp + SAMPLE_DEVICE_ADDRESS, u32(NOT_LOADED)},
        {"device fields", smp + SAMPLE_REDUCTION_SHIFT, {1}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        // Overwrites in place, so the module keeps its length and every later record its offset.
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + c.offset);
        std::string message = check_message(bad);
        EXPECT_NE(message.find(c.expect), std::string::npos)
            << "expected \"" << c.expect << "\", got \"" << message << "\"";
    }
}

TEST_F(ModuleTest, RandomDamageIsRefusedOrPlaysSafely) {
    const std::vector<uint8_t> good = layout(rich_song());
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 rng(12345);
    int accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bad = good;
        // One to four bytes are overwritten. Positions may repeat and a new value may equal the
        // old one, so a round can leave the module unchanged.
        int n = 1 + int(rng() % 4);
        for (int k = 0; k < n; ++k) bad[rng() % bad.size()] = uint8_t(rng());
        ModuleCheck c;
        if (!module_check(bad.data(), bad.size(), c)) continue;
        ++accepted;
        // What passes the check must play without reaching outside the module
        // (the sanitizer build watches).
        player->play_state = STOPPED;
        // The player works on the fixture's own buffer, which has to stay in place while tick
        // runs; `bad` lasts only for this round.
        module = bad;
        module_load(module.data(), *player);
        tick(200);
    }
    // Without this the test would also pass if the check refused everything and nothing was ever
    // played.
    EXPECT_GT(accepted, 100) << "many damages only change values";
}

TEST_F(ModuleTest, SongReadGivesBackWhatSongWriteLaidOut) {
    Song song = rich_song();
    std::vector<uint8_t> bytes = layout(song);
    Song back;
    ModuleCheck c;
    ASSERT_TRUE(song_read(bytes.data(), bytes.size(), back, c)) << c.message;
    // Comparing the songs shows that the reader lost nothing the Song type compares; laying the
    // result out again shows that the bytes agree too.
    EXPECT_TRUE(back == song);
    EXPECT_EQ(layout(back), bytes);
}

TEST_F(ModuleTest, SongWriteRefusesWhatTheLayoutCannotHold) {
    struct Case {
        const char* expect;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*change)(Song&);
    };
    const Case cases[] = {
        {"33 channels", [](Song& s) { s.channel_count = 33; }},
        {"129 instruments", [](Song& s) { s.instruments.resize(129); }},
        {"257 orders", [](Song& s) { s.orders.resize(257); }},
        {"9 entries",
         [](Song& s) { s.patterns[0].cell(0, 0, s.channel_count) = Cell(9, cmd(SET_VOLUME, 1)); }},
        {"instrument 9 of 3", [](Song& s) { s.patterns[0].cell(0, 0, s.channel_count) = {note(1, 9)}; }},
        {"loop start 300", [](Song& s) { s.instruments[0].samples[1].loop_start = 300; }},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh valid song, so the one change made to it is the only
        // cause for refusal.
        Song s = rich_song();
        c.change(s);
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(song_write(s, out, error));
        EXPECT_NE(error.find(c.expect), std::string::npos)
            << "expected \"" << c.expect << "\", got \"" << error << "\"";
    }
}

}  // namespace
}  // namespace sound_test
