// XM import and export: the cell mapping, the row flow, round trips, the
// limits of the layout and damaged files.
#include <random>

#include "authoring/xm.h"
#include "tests/sound/song_fixture.h"

namespace sound_test {
namespace {

// Effect E packs a sub-command into the high nibble of its parameter and the amount into the low
// one: 0xD2 is a note delay of 2.
constexpr uint8_t E = XM_EFFECT_E;

// A cell is written as note, instrument, volume column, effect, parameter. The comparison covers
// the order of the entries too: tone portamento has to stand before the note it slides to, a
// volume after the note, and a note delay before what it holds back.
TEST(XmCells, EntriesRunInTheOrderTheXmMeans) {
    struct Case {
        const char* what;
        XmCell cell;
        Cell entries;
    };
    // Volume-column values split by range: 0x10..0x50 set a volume, so 0x30 gives 0x30 - 0x10 =
    // 0x20; higher up the high nibble picks the command, so 0x65 gives -5 and 0xF3 a portamento of
    // 3 × 16 = 0x30. Waveforms 1 and 2 trade numbers while the bit worth 4 stays, so 0x76 gives 4
    // + 1 = 5.
    const Case cases[] = {
        {"note and instrument", {49, 2, 0, 0, 0}, {note(49, 2)}},
        {"instrument without note", {0, 3, 0, 0, 0}, {instrument_only(3)}},
        {"key-off", {XM_KEY_OFF, 0, 0, 0, 0}, {cmd(KEY_OFF)}},
        {"key-off with instrument", {XM_KEY_OFF, 1, 0, 0, 0}, {instrument_only(1), cmd(KEY_OFF)}},
        {"volume column after the note", {49, 1, 0x30, 0, 0}, {note(49, 1), cmd(SET_VOLUME, 0x20)}},
        {"set volume effect", {49, 1, 0, 0xC, 0x40}, {note(49, 1), cmd(SET_VOLUME, 0x40)}},
        {"tone portamento before the note", {61, 1, 0, 3, 0x20}, {cmd(TONE_PORTA, 0x20), note(61, 1)}},
        {"5xy", {61, 0, 0, 5, 0x03}, {cmd(TONE_PORTA, 0), note(61), cmd_signed(VOLUME_SLIDE, -3)}},
        {"6xy", {0, 0, 0, 6, 0x20}, {cmd(VIBRATO, 0), cmd(VOLUME_SLIDE, 2)}},
        {"volume-column tone portamento", {61, 0, 0xF3, 0, 0}, {cmd(TONE_PORTA, 0x30), note(61)}},
        {"note delay holds note and volume column",
         {49, 1, 0x20, E, 0xD2},
         {cmd(NOTE_DELAY, 2), note(49, 1), cmd(SET_VOLUME, 0x10)}},
        {"ED0 is no delay", {49, 1, 0, E, 0xD0}, {note(49, 1)}},
        {"volume slide up wins", {0, 0, 0, 0xA, 0x2F}, {cmd(VOLUME_SLIDE, 2)}},
        {"volume slide down", {0, 0, 0, 0xA, 0x0F}, {cmd_signed(VOLUME_SLIDE, -15)}},
        {"A00 repeats", {0, 0, 0, 0xA, 0x00}, {cmd(VOLUME_SLIDE, 0)}},
        {"volume-column slides", {0, 0, 0x65, 0, 0}, {cmd_signed(VOLUME_SLIDE_PLAIN, -5)}},
        {"volume-column fine slide up", {0, 0, 0x93, 0, 0}, {cmd(FINE_VOLUME_SLIDE_PLAIN, 3)}},
        {"volume-column panning", {0, 0, 0xC8, 0, 0}, {cmd(SET_PANNING, 0x80)}},
        {"volume-column panning slide", {0, 0, 0xD2, 0, 0}, {cmd_signed(PANNING_SLIDE_PLAIN, -2)}},
        {"volume-column vibrato", {0, 0, 0xA3, 4, 0x05}, {cmd(VIBRATO_SPEED, 3), cmd(VIBRATO, 5)}},
        {"sample offset after the note", {49, 1, 0, 9, 0x10}, {note(49, 1), cmd(SAMPLE_OFFSET, 0x10)}},
        {"K00 is key-off now", {0, 0, 0, XM_EFFECT_K, 0}, {cmd(KEY_OFF)}},
        {"Kxx waits with a note delay",
         {49, 1, 0x40, XM_EFFECT_K, 3},
         {note(49, 1), cmd(SET_VOLUME, 0x30), cmd(NOTE_DELAY, 3), cmd(KEY_OFF)}},
        {"Fxx below 32 is speed", {0, 0, 0, XM_EFFECT_F, 3}, {cmd(SET_SPEED, 3)}},
        {"Fxx from 32 is tempo", {0, 0, 0, XM_EFFECT_F, 0x7D}, {cmd(SET_BPM, 125)}},
        {"global volume limited to 64", {0, 0, 0, XM_EFFECT_G, 0x80}, {cmd(SET_GLOBAL_VOLUME, 64)}},
        {"global volume slide", {0, 0, 0, XM_EFFECT_H, 0x04}, {cmd_signed(GLOBAL_VOLUME_SLIDE, -4)}},
        {"panning slide right", {0, 0, 0, XM_EFFECT_P, 0x30}, {cmd(PANNING_SLIDE, 3)}},
        {"vibrato waveform ramp down", {0, 0, 0, E, 0x41}, {cmd(VIBRATO_WAVEFORM, 2)}},
        {"tremolo waveform square, kept", {0, 0, 0, E, 0x76}, {cmd(TREMOLO_WAVEFORM, 5)}},
        {"fine portamento", {0, 0, 0, E, 0x23}, {cmd(FINE_PORTA_DOWN, 3)}},
        {"extra fine portamento", {0, 0, 0, XM_EFFECT_X, 0x12}, {cmd(EXTRA_FINE_PORTA_UP, 2)}},
        {"multi retrigger", {0, 0, 0, XM_EFFECT_R, 0xF2}, {cmd(MULTI_RETRIGGER, 0xF2)}},
        {"note cut", {49, 1, 0, E, 0xC0}, {note(49, 1), cmd(NOTE_CUT, 0)}},
        {"pattern loop", {0, 0, 0, E, 0x62}, {cmd(PATTERN_LOOP, 2)}},
        {"flow effects are the row's", {0, 0, 0, 0xD, 0x10}, {}},
        {"arpeggio 000 is nothing", {49, 1, 0, 0, 0}, {note(49, 1)}},
    };
    for (const Case& c : cases) EXPECT_EQ(xm_cell_entries(c.cell, nullptr), c.entries) << c.what;

    // E3x has no entry to become: the cell comes back empty, and the loss shows up as one warning.
    XmReport report;
    EXPECT_TRUE(xm_cell_entries({0, 0, 0, E, 0x31}, &report).empty());
    EXPECT_EQ(report.warnings.size(), 1u) << "glissando is reported";
}

// Cells count from left to right, so the channel order of B (jump) and D (break) decides the
// result. D's parameter holds decimal digits: 0x12 is row 1 × 10 + 2 = 12.
TEST(XmCells, RowFlowGoesWhereAnXmPlayerGoes) {
    auto b = [](uint8_t p) { return XmCell{0, 0, 0, 0xB, p}; };
    auto d = [](uint8_t p) { return XmCell{0, 0, 0, 0xD, p}; };
    struct Case {
        const char* what;
        std::vector<XmCell> row;
        uint32_t restart;
        Cell flow;
    };
    // A break moves on one order by itself, so a jump paired with it is stored one lower: B03 with
    // D10 becomes jump 2, and the break then lands on order 3, row 10. Order 0 has no lower
    // number, so the jump goes to the last of the 10 orders, 9, and the break wraps round to 0.
    const Case cases[] = {
        {"none", {{}, {}}, 0, {}},
        {"jump", {b(3), {}}, 0, {cmd(POSITION_JUMP, 3)}},
        {"break, decimal row", {{}, d(0x12)}, 0, {cmd(PATTERN_BREAK, 12)}},
        {"jump then break", {b(3), d(0x10)}, 0, {cmd(POSITION_JUMP, 2), cmd(PATTERN_BREAK, 10)}},
        {"break then jump: the jump resets the row", {d(0x10), b(3)}, 0, {cmd(POSITION_JUMP, 3)}},
        {"two breaks advance once", {d(0x05), d(0x10)}, 0, {cmd(PATTERN_BREAK, 10)}},
        {"jump to a row of order 0", {b(0), d(0x05)}, 0, {cmd(POSITION_JUMP, 9), cmd(PATTERN_BREAK, 5)}},
    };
    for (const Case& c : cases) EXPECT_EQ(xm_row_flow(c.row, c.restart, 10, nullptr), c.flow) << c.what;
}

// A song whose cells all have an XM form: the entries of a list of XM cells.
Song xm_shaped_song() {
    // E3x, B and D are absent because they give no cell entries. The round trip compares entries
    // and not XM bytes, so 0xA with 0x2F fits here: it is VOLUME_SLIDE 2 before the export sees
    // it.
    const std::vector<XmCell> shapes = {
        {49, 1, 0, 0, 0},
        {0, 3, 0, 0, 0},
        {XM_KEY_OFF, 0, 0, 0, 0},
        {XM_KEY_OFF, 1, 0, 0, 0},
        {49, 1, 0x30, 0, 0},
        {61, 1, 0, 3, 0x20},
        {61, 0, 0, 5, 0x03},
        {0, 0, 0, 6, 0x20},
        {61, 0, 0xF3, 0, 0},
        {49, 1, 0x20, E, 0xD2},
        {0, 0, 0, 0xA, 0x2F},
        {0, 0, 0x65, 0, 0},
        {0, 0, 0x93, 0, 0},
        {0, 0, 0xC8, 0, 0},
        {0, 0, 0xD2, 0, 0},
        {0, 0, 0xA3, 4, 0x05},
        {49, 1, 0, 9, 0x10},
        {0, 0, 0, XM_EFFECT_K, 0},
        {49, 1, 0x40, XM_EFFECT_K, 3},
        {0, 0, 0, XM_EFFECT_F, 3},
        {0, 0, 0, XM_EFFECT_F, 0x7D},
        {0, 0, 0, XM_EFFECT_G, 0x20},
        {0, 0, 0, XM_EFFECT_H, 0x04},
        {0, 0, 0, XM_EFFECT_P, 0x30},
        {0, 0, 0, E, 0x41},
        {0, 0, 0, E, 0x76},
        {0, 0, 0, E, 0x23},
        {0, 0, 0, XM_EFFECT_X, 0x12},
        {0, 0, 0, XM_EFFECT_R, 0xF2},
        {49, 1, 0, E, 0xC0},
        {0, 0, 0, E, 0x62},
        {96, 2, 0xB4, 0x7, 0x37},
        {1, 1, 0x50, XM_EFFECT_T, 0x12},
        {0, 0, 0, E, 0x93},
        {0, 0, 0, XM_EFFECT_L, 9},
        {0, 0, 0, E, 0xA4},
        {0, 0, 0, E, 0xE2},
        {0, 0, 0, 2, 0x40},
    };
    SongBuilder b(4, 32, 5);
    b.song.orders = {0, 1, 0};
    // A restart position and tempo other than the usual 0 and 125 make a header value that gets
    // lost show up in the comparison.
    b.song.restart_position = 1;
    b.song.bpm = 140;
    b.add_pattern(12);
    // If the empty slot were skipped on the way, instrument 3 would move down and the songs would
    // differ.
    b.song.instruments.emplace_back();  // 2: empty
    b.song.instruments.push_back(rich_song().instruments[0]);
    // Shapes 0..31 take one row each, alternating between channels 0 and 1; the rest do the same
    // in channels 2 and 3. Shape 33 lands on row 1, channel 2 + 1 = 3. Four channels have room for
    // 64 shapes.
    for (size_t i = 0; i < shapes.size(); ++i)
        b.at(uint32_t(i % 32), uint32_t(i / 32) * 2 + (i % 2)) = xm_cell_entries(shapes[i], nullptr);
    // A row with a jump and a break in different channels.
    std::vector<XmCell> row = {{}, {0, 0, 0, 0xB, 2}, {}, {0, 0, 0, 0xD, 0x04}};
    // B02 with D04 becomes a jump to 1 and a break to row 4 in one cell. An XM cell has a single
    // effect column, so the export has to spread the pair over two channels and the import has to
    // gather it again in channel 1.
    b.at(5, 1, 1) = xm_row_flow(row, 1, 3, nullptr);
    b.at(9, 3, 1) = xm_row_flow({{}, {}, {}, {0, 0, 0, 0xD, 0}}, 1, 3, nullptr);
    return b.song;
}

TEST(XmFiles, ExportThenImportGivesTheSameSong) {
    for (uint32_t flags : {LINEAR_FREQUENCIES, 0u}) {
        Song song = xm_shaped_song();
        song.flags = flags;
        std::vector<uint8_t> xm;
        XmReport out;
        ASSERT_TRUE(xm_export(song, "round trip", xm, out)) << out.error;
        // The text after << is built only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(out.warnings.empty()) << out.warnings.front();
        Song back;
        XmReport in;
        ASSERT_TRUE(xm_import(xm.data(), xm.size(), back, in)) << in.error;
        EXPECT_TRUE(in.warnings.empty()) << in.warnings.front();
        // Comparing the parts first shows which one differs before the whole song and its bytes
        // are compared.
        EXPECT_EQ(back.patterns, song.patterns);
        EXPECT_EQ(back.instruments, song.instruments);
        EXPECT_TRUE(back == song);
        EXPECT_EQ(layout(back), layout(song));
    }
}

// A break's row goes to XM as Dxy, read back as x × 10 + y with digits up to
// 15: rows up to 165 come back exactly (160..165 as FA..FF), later ones are
// written as 165 with a warning.
TEST(XmFiles, PatternBreaksComeBackToTheirRow) {
    // The values sit on the edges: 159 is F9, 160 needs a low digit above 9 (FA = 15 × 10 + 10),
    // 165 is the last that fits and 166 the first that does not.
    for (uint32_t target : {0u, 9u, 10u, 99u, 159u, 160u, 165u, 166u, 255u}) {
        // 256 rows make each target a real row, and the second order gives the break somewhere to
        // go.
        SongBuilder b(1, 256);
        b.song.orders = {0, 0};
        b.at(3) = xm_row_flow({{0, 0, 0, 0xD, 0}}, 0, 2, nullptr);
        // The target is written into the finished entry, because a D parameter cannot name a row
        // above 165.
        b.at(3)[0].param = uint8_t(target);
        std::vector<uint8_t> xm;
        XmReport out;
        ASSERT_TRUE(xm_export(b.song, "", xm, out)) << out.error;
        EXPECT_EQ(out.warnings.empty(), target <= 165) << target;
        Song back;
        XmReport in;
        ASSERT_TRUE(xm_import(xm.data(), xm.size(), back, in)) << in.error;
        const Cell* cell = back.patterns[0].find(3, 0, 1);
        ASSERT_TRUE(cell && cell->size() == 1) << target;
        // The inner parentheses keep the macro from splitting its arguments at the comma in the
        // braces.
        EXPECT_EQ((*cell)[0], (CellEntry{PATTERN_BREAK, uint8_t(std::min(target, 165u))})) << target;
    }
}

// The header of an XM with `patterns` empty 64-row patterns and
// `instruments` empty instruments.
std::vector<uint8_t> minimal_xm(uint16_t channels, uint16_t patterns, uint16_t instruments,
                                uint16_t version = 0x0104) {
    std::vector<uint8_t> x;
    auto put = [&x](const void* p, size_t n) { x.insert(x.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    // Copies the host's bytes, which matches the file's low-byte-first numbers on a little-endian
    // host.
    auto u16 = [&put](uint16_t v) { put(&v, 2); };
    auto u32 = [&put](uint32_t v) { put(&v, 4); };
    put("Extended Module: ", 17);
    x.resize(37, ' ');
    x.push_back(0x1A);
    x.resize(58, ' ');
    u16(version);
    // The header size counts from its own field at byte 60: 60 + 276 = 336, where the order table
    // ends and the patterns begin.
    u32(276);
    // In file order: song length, restart position, channels, patterns, instruments, flags, speed,
    // tempo. They start at byte 64, which puts the tempo at 64 + 7 × 2 = 78.
    for (uint16_t v :
         {uint16_t(1), uint16_t(0), channels, patterns, instruments, uint16_t(1), uint16_t(6), uint16_t(125)})
        u16(v);
    x.resize(336, 0);
    for (uint16_t p = 0; p < patterns; ++p) {
        // The 9-byte pattern header is its length, packing type, row count and packed size; a
        // packed size of 0 means no cell data follows.
        u32(9);
        x.push_back(0);
        u16(64);
        u16(0);
    }
    for (uint16_t i = 0; i < instruments; ++i) {
        // 29 is the 4-byte size itself plus 25 bytes of name, type and sample count. With a count
        // of zero no sample data follows.
        u32(29);
        x.resize(x.size() + 25, 0);
    }
    return x;
}

TEST(XmFiles, WhatTheLayoutCannotHoldIsRefused) {
    struct Case {
        const char* expect;
        std::vector<uint8_t> xm;
    };
    // The 400 bytes of x are longer than the 336-byte header, so the signature is what fails and
    // not the length.
    const Case cases[] = {
        {"33 channels", minimal_xm(33, 1, 1)},
        {"129 instruments", minimal_xm(4, 1, 129)},
        {"257 patterns", minimal_xm(4, 257, 1)},
        {"version 1.03", minimal_xm(4, 1, 1, 0x0103)},
        {"not an XM file", std::vector<uint8_t>(400, 'x')},
    };
    for (const Case& c : cases) {
        Song song;
        XmReport report;
        EXPECT_FALSE(xm_import(c.xm.data(), c.xm.size(), song, report)) << c.expect;
        EXPECT_NE(report.error.find(c.expect), std::string::npos)
            << "expected \"" << c.expect << "\", got \"" << report.error << "\"";
    }
    Song song;
    XmReport report;
    // The counts just below the refused 33 and 129 have to pass, which pins both limits from
    // either side.
    auto ok = minimal_xm(32, 1, 128);
    EXPECT_TRUE(xm_import(ok.data(), ok.size(), song, report)) << report.error;
}

// The header's tempo as the player plays it: 0 is the usual 125, below 32
// the player's 32, above 1000 the layout's 1000; each with a warning, so
// that the module comes back unchanged through an XM export.
TEST(XmFiles, HeaderTemposBecomeWhatThePlayerPlays) {
    const struct {
        uint16_t header, imported;
    } cases[] = {{0, 125},   {1, 32},      {31, 32},     {32, 32},
                 {255, 255}, {1000, 1000}, {1001, 1000}, {65535, 1000}};
    for (const auto& c : cases) {
        std::vector<uint8_t> xm = minimal_xm(4, 1, 1);
        // The tempo is stored low byte first: 1000 = 0x03E8 becomes E8 03.
        xm[78] = uint8_t(c.header);
        xm[79] = uint8_t(c.header >> 8);
        Song song;
        XmReport report;
        ASSERT_TRUE(xm_import(xm.data(), xm.size(), song, report)) << report.error;
        EXPECT_EQ(song.bpm, c.imported) << c.header;
        // A warning is due exactly when the value had to change, so 32, 255 and 1000 pass
        // silently.
        EXPECT_EQ(report.warnings.empty(), c.header == c.imported) << c.header;
        std::vector<uint8_t> exported;
        XmReport out, in;
        ASSERT_TRUE(xm_export(song, "", exported, out));
        Song back;
        ASSERT_TRUE(xm_import(exported.data(), exported.size(), back, in));
        EXPECT_EQ(layout(back), layout(song)) << c.header;
    }
}

TEST(XmFiles, DamagedFilesNeverReachOutsideTheirBytes) {
    std::vector<uint8_t> good;
    XmReport report;
    ASSERT_TRUE(xm_export(xm_shaped_song(), "", good, report));
    // A damaged file may be refused, with a reason, or imported. If the imported song can be
    // written at all, the module has to pass the same check as any other. A read past the end
    // shows as a crash or through a memory checker.
    auto convert = [](const std::vector<uint8_t>& xm) {
        Song song;
        XmReport r;
        if (!xm_import(xm.data(), xm.size(), song, r)) {
            EXPECT_FALSE(r.error.empty());
            return;
        }
        std::vector<uint8_t> module;
        std::string error;
        if (song_write(song, module, error)) {
            ModuleCheck c;
            EXPECT_TRUE(module_check(module.data(), module.size(), c)) << c.message;
        }
    };
    // Cuts the file at every seventh length, starting with an empty one.
    for (size_t n = 0; n < good.size(); n += 7) convert(std::vector<uint8_t>(good.begin(), good.begin() + n));
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 rng(99);
    for (int round = 0; round < 1000; ++round) {
        std::vector<uint8_t> bad = good;
        // Positions may coincide and a new byte may equal the old one, so a round changes at most
        // three bytes.
        for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = uint8_t(rng());
        convert(bad);
    }
}

}  // namespace
}  // namespace sound_test
