// The embedded song: its header, orders and counts, the walk of its orders
// and the times the intro's events rely on, that it sounds all through and
// within its levels, and that its sources build it again byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "authoring/preview.h"
#include "authoring/song.h"
#include "authoring/song_text.h"
#include "data/embedded.h"
#include "platform/boot.h"
#include "platform/machine/machine.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/timer.h"

namespace {

using namespace sound;
using namespace authoring;

std::vector<uint8_t> module_bytes() { return {data::MODULE.begin(), data::MODULE.end()}; }

// Returns a value, so it cannot use ASSERT, which needs a void function. A failed read is reported
// and the test goes on with what was read.
Song read_song() {
    std::vector<uint8_t> m = module_bytes();
    Song song;
    ModuleCheck check;
    EXPECT_TRUE(song_read(m.data(), m.size(), song, check)) << check.message;
    return song;
}

TEST(Song, HeaderAndOrdersAreTheIntros) {
    ModuleHeader h;
    ASSERT_GE(data::MODULE.size(), sizeof h);
    std::memcpy(&h, data::MODULE.data(), sizeof h);
    EXPECT_EQ(h.song_length, 21u);
    EXPECT_EQ(h.restart_position, 0u);
    EXPECT_EQ(h.channel_count, 16u);
    EXPECT_EQ(h.pattern_count, 12u);
    EXPECT_EQ(h.instrument_count, 19u);
    EXPECT_EQ(h.flags, 0u);  // period mode
    EXPECT_EQ(h.speed, 6u);
    EXPECT_EQ(h.bpm, 125u);
    const std::vector<uint8_t> orders = {1, 2, 3, 3, 4, 4, 5, 4, 5, 8, 3, 3, 6, 7, 9, 7, 6, 7, 10, 0, 11};
    // The order list follows the 32-byte header, one byte for each of the 21 positions. Each of
    // the patterns 0..11 occurs in it.
    EXPECT_EQ(std::vector<uint8_t>(data::MODULE.begin() + 32, data::MODULE.begin() + 32 + 21), orders);
}

TEST(Song, LayoutHoldsTwelvePatternsAndSixteenSamplesInUnderAHundredKilobytes) {
    std::vector<uint8_t> m = module_bytes();
    ModuleCheck check;
    ASSERT_TRUE(module_check(m.data(), m.size(), check)) << check.message;
    // The size found by walking the module equals the size embedded, so no stray bytes follow the
    // last instrument.
    EXPECT_EQ(check.size, m.size());
    EXPECT_LT(m.size(), 100'000u);

    Song song = read_song();
    ASSERT_EQ(song.patterns.size(), 12u);
    for (const SongPattern& p : song.patterns) {
        EXPECT_EQ(p.rows, 64u);
        for (const Cell& c : p.cells) EXPECT_LE(c.size(), MAX_CELL_ENTRIES);
    }
    ASSERT_EQ(song.instruments.size(), 19u);
    size_t samples = 0;
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        // Instruments are numbered from 1; 14, 15 and 16 are empty. The other 16 of the 19 have
        // one sample each.
        bool empty = i + 1 >= 14 && i + 1 <= 16;
        EXPECT_EQ(song.instruments[i].samples.size(), empty ? 0u : 1u) << "instrument " << i + 1;
        samples += song.instruments[i].samples.size();
    }
    EXPECT_EQ(samples, 16u);

    // The empty instruments are two bytes each: walk to instrument 14.
    size_t at = 32 + 21;
    // A pattern begins with its own length, which counts the length field as well, so adding it
    // leads to the next one.
    for (uint32_t p = 0; p < 12; ++p) at += read_u32(m.data() + at);
    // Steps over 13 instruments. Each has a sample count and flags, then the parts its flags
    // announce, then its samples. The parts must be taken in this order, because an envelope's
    // size is read from its own first byte.
    for (uint32_t i = 1; i < 14; ++i) {
        uint8_t count = m[at], flags = m[at + 1];
        at += 2;
        if (flags & INSTRUMENT_SAMPLE_MAP) at += SAMPLE_MAP_SIZE;
        if (flags & INSTRUMENT_VOLUME_ENVELOPE) at += envelope_size(m[at], true);
        if (flags & INSTRUMENT_PANNING_ENVELOPE) at += envelope_size(m[at], false);
        if (flags & INSTRUMENT_AUTO_VIBRATO) at += AUTO_VIBRATO_SIZE;
        // Samples start with their full length, as patterns do.
        for (uint8_t k = 0; k < count; ++k) at += read_u32(m.data() + at);
    }
    // Three instruments with a count of 0 and flags of 0 make six zero bytes.
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + long(at), m.begin() + long(at) + 6),
              std::vector<uint8_t>(6, 0));
    EXPECT_NE(m[at + 6], 0) << "instrument 17 follows the three empty ones";
}

TEST(Song, EverySixteenChannelsPlaysNotes) {
    Song song = read_song();
    std::set<uint32_t> channels;
    for (uint8_t o : song.orders) {
        const SongPattern& p = song.patterns.at(o);
        // Cells lie row by row, one for each channel: with 16 channels cell 35 is row 2, channel
        // 3. Only patterns in the order list are looked at, so a note in an unplayed pattern would
        // not count.
        for (size_t i = 0; i < p.cells.size(); ++i)
            for (const CellEntry& e : p.cells[i])
                if ((e.type & NOTE_ENTRY) && (e.type & 0x7F))
                    channels.insert(uint32_t(i % song.channel_count));
    }
    EXPECT_EQ(channels.size(), 16u);
}

// Plays the song on the replay engine, tick by tick on the silent driver.
class SongReplay : public ::testing::Test {
protected:
    // The timer is reset and the player attached before the module is loaded into it. The load
    // must succeed, or the test body does not run.
    void SetUp() override {
        platform::Settings settings;
        settings.echo_console = false;
        platform::boot(settings);
        timer_reset();
        module = module_bytes();
        player = std::make_unique<PlayerState>();
        player_attach(player.get(), nullptr, nullptr);
        ModuleCheck check;
        ASSERT_TRUE(module_load_checked(module.data(), module.size(), *player, check)) << check.message;
    }
    void TearDown() override {
        silent_driver.shutdown(silent_device());
        timer_reset();
    }
    // Declared before the player, so it is destroyed after it.
    std::vector<uint8_t> module;
    std::unique_ptr<PlayerState> player;
};

TEST_F(SongReplay, WalksEveryOrderInTurnAndLoopsToTheStart) {
    // Row by row: the order and row played, and the tick each row begins on.
    std::vector<std::pair<uint32_t, uint32_t>> rows;
    std::vector<uint64_t> starts;
    // Runs for one row more than the song has, 1345 in all, so that the jump back to the start is
    // seen.
    for (uint64_t tick = 0; rows.size() < 21 * 64 + 1; ++tick) {
        // Has to be read before the call, which moves the tick on; the row played is only known
        // after it.
        bool row_start = player->tick == 0;
        replay_tick();
        if (row_start) {
            rows.push_back({player->played_position, player->played_row});
            starts.push_back(tick);
        }
        // A constant speed of 6 ticks a row is what makes the times below hold: 21 * 64 * 6 = 8064
        // ticks.
        ASSERT_EQ(player->header.speed, 6u) << "at tick " << tick;
    }
    // Row 130 of the walk must be position 2, row 2. No break or jump may cut a pattern short.
    for (uint32_t k = 0; k < 21 * 64; ++k) ASSERT_EQ(rows[k], std::make_pair(k / 64, k % 64)) << "row " << k;
    EXPECT_EQ(rows.back(), std::make_pair(0u, 0u));
    // 50 ticks a second at 125 BPM: the 3D scene at 15.36 s, the first text
    // page at 30.72 s, the loop after 161.28 s.
    EXPECT_EQ(starts[2 * 64], 768u);
    EXPECT_EQ(starts[4 * 64], 1536u);
    EXPECT_EQ(starts.back(), 8064u);
}

TEST(SongSound, NoRowIsSilentAndTheSixteenBitFormNeverClips) {
    authoring::PreviewOptions o;
    authoring::PreviewResult r;
    std::string error;
    ASSERT_TRUE(authoring::render_preview(module_bytes(), o, r, error)) << error;
    EXPECT_DOUBLE_EQ(r.seconds, 161.28);
    EXPECT_EQ(r.clipped, 0u);
    // A tick is 882 samples a side, so a row has 10584 values.
    const size_t row = 2 * 6 * 882;  // samples of one row, both sides
    double total = 0;
    for (size_t start = 0; start + row <= r.frames.size(); start += row) {
        double energy = 0;
        for (size_t i = start; i < start + row; ++i) energy += double(r.frames[i]) * r.frames[i];
        total += energy;
        // The mean square of the row against full scale. The tiny addend keeps the logarithm
        // finite for a row of zeros, which comes out near -300 dB and fails. The limit of -50 dB
        // is an effective value of about 104 out of 32768.
        double db = 10 * std::log10(energy / double(row) / (32768.0 * 32768.0) + 1e-30);
        ASSERT_GT(db, -50.0) << "row " << start / row % 64 << " of position " << start / row / 64;
    }
    // The level of the whole song, which has to stay in a band 6 dB wide.
    double rms_db = 10 * std::log10(total / double(r.frames.size()) / (32768.0 * 32768.0));
    EXPECT_GT(rms_db, -17.0);
    EXPECT_LT(rms_db, -11.0);
}

TEST(SongSources, BuildAgainIntoTheEmbeddedModule) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(INTRO_SOURCE_DIR) / "data" / "music";
    std::vector<authoring::SourceText> sources;
    for (const char* name : {"instruments.txt", "song.txt"}) {
        // Opened as binary, so the text reaches the builder byte for byte.
        std::ifstream in(dir / name, std::ios::binary);
        ASSERT_TRUE(in) << (dir / name);
        sources.push_back(
            {name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    std::vector<uint8_t> module;
    std::string error;
    ASSERT_TRUE(authoring::build_module(sources, module, error)) << error;
    // Compares length and contents, so a change to the sources needs the embedded module built
    // anew.
    EXPECT_EQ(module, module_bytes());
}

}  // namespace
