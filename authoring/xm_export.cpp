// XM export: the editable song as an XM 1.04 file. Each cell is matched by
// searching the XM cells its entries could come from and keeping one that
// imports back to the same entries.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "authoring/xm.h"
#include "platform/little_endian.h"

namespace authoring {

using namespace sound;

namespace {

using platform::append_u16;
using platform::append_u32;
using platform::append_u8;

// Writes exactly n bytes whatever the length of s: a longer text is cut, a shorter one padded, and
// no terminator is added. The fields after it sit at fixed offsets, so the width must not vary.
void put_text(std::vector<uint8_t>& out, const std::string& s, size_t n, char pad) {
    for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(i < s.size() ? s[i] : pad));
}

// The player's waveforms (0 sine, 1 square, 2 ramp down, 3 ramp up) as XM's
// (0 sine, 1 ramp down, 2 square); XM has no ramp up.
uint8_t waveform_to_xm(uint8_t w, XmReport& report) {
    // The inverse of waveform_from_xm where XM has a form, with bit 2 (keep the position) carried
    // over. A 5 becomes 2 | 4 = 6, which imports as 1 | 4 = 5 again. Waveform 3 shares XM's ramp
    // down with 2 and so comes back as 2, which makes match_cell treat that cell as inexact.
    static constexpr uint8_t MAP[4] = {0, 2, 1, 1};
    if ((w & 3) == 3) report.warn("ramp-up vibrato/tremolo waveform has no XM form, written as ramp down");
    return uint8_t(MAP[w & 3] | (w & 4));
}

// An XM xy slide parameter from a signed slide.
bool slide_param(uint8_t v, uint8_t& p) {
    // The parameter has one hex digit for each direction, and the importer ignores the low digit
    // when the high one is set, so just one is filled. A slide of 3 gives 0x30; -4 (0xFC as a
    // byte) gives 0x04. Beyond 15 either way nothing fits: the result is false and p is left
    // untouched.
    int s = int8_t(v);
    if (s > 15 || s < -15) return false;
    p = s >= 0 ? uint8_t(s << 4) : uint8_t(-s);
    return true;
}

// Candidates gathered over all entries of one cell. match_cell tries them in list order, so the
// order decides which of several equally good cells is kept.
struct Forms {
    std::vector<uint8_t> volumes;                      // volume-column bytes
    std::vector<std::pair<uint8_t, uint8_t>> effects;  // effect, parameter
};

// The XM volume-column and effect forms one entry may come from.
void entry_forms(const CellEntry& e, Forms& f, XmReport& report) {
    // Each form here inverts a case of volume_column or effect_column in the importer, so the two
    // must change together. A form need not be exact, since match_cell imports every candidate it
    // tries and compares; a missing form, though, means the entry can't be expressed. An entry may
    // add no form, one, or one for each column.
    uint8_t p = e.param, q = 0;
    int s = int8_t(p);
    auto eff = [&f](uint8_t a, uint8_t b) { f.effects.push_back({a, b}); };
    auto vol = [&f](uint8_t v) { f.volumes.push_back(v); };
    switch (e.type) {
    case ARPEGGIO:
        // The importer drops effect 0 with parameter 0, as that is an empty effect column, so an
        // arpeggio of 0 has no form.
        if (p) eff(0, p);
        break;
    case PORTA_UP: eff(1, p); break;
    case PORTA_DOWN: eff(2, p); break;
    case FINE_PORTA_UP:
        if (p < 16) eff(XM_EFFECT_E, uint8_t(0x10 | p));
        break;
    case FINE_PORTA_DOWN:
        if (p < 16) eff(XM_EFFECT_E, uint8_t(0x20 | p));
        break;
    case EXTRA_FINE_PORTA_UP:
        if (p < 16) eff(XM_EFFECT_X, uint8_t(0x10 | p));
        break;
    case EXTRA_FINE_PORTA_DOWN:
        if (p < 16) eff(XM_EFFECT_X, uint8_t(0x20 | p));
        break;
    case TONE_PORTA:
        eff(3, p);
        // The volume column keeps just the high digit, and the importer shifts it back up, so this
        // form needs a low digit of 0: 0x30 becomes 0xF3 and returns as 0x30, while 0x35 fits only
        // the effect column.
        if ((p & 15) == 0) vol(uint8_t(0xF0 | p >> 4));
        break;
    case VIBRATO:
        eff(4, p);
        if (p < 16) vol(uint8_t(0xB0 | p));
        break;
    case VIBRATO_SPEED:
        if (p >= 1 && p < 16) vol(uint8_t(0xA0 | p));
        break;
    case VIBRATO_WAVEFORM: eff(XM_EFFECT_E, uint8_t(0x40 | waveform_to_xm(p & 7, report))); break;
    case SET_VOLUME:
        // Volumes 0..64 occupy the bytes 0x10..0x50. The effect form is added as well, for cells
        // whose volume column is wanted by another entry.
        if (p <= 64) vol(uint8_t(0x10 + p));
        eff(0xC, p);
        break;
    case VOLUME_SLIDE_PLAIN:
        // Down and up have separate commands, 0x6y and 0x7y, so -3 becomes 0x63 and 3 becomes
        // 0x73. Zero is left out because the importer ignores these commands with a digit of 0.
        // The plain slide types have no effect form, as the importer makes them from the volume
        // column alone.
        if (s != 0 && s >= -15 && s <= 15) vol(uint8_t(s < 0 ? 0x60 | -s : 0x70 | s));
        break;
    case VOLUME_SLIDE:
        if (slide_param(p, q)) eff(0xA, q);
        break;
    case FINE_VOLUME_SLIDE_PLAIN:
        if (s != 0 && s >= -15 && s <= 15) vol(uint8_t(s < 0 ? 0x80 | -s : 0x90 | s));
        break;
    case FINE_VOLUME_UP:
        if (p < 16) eff(XM_EFFECT_E, uint8_t(0xA0 | p));
        break;
    case FINE_VOLUME_DOWN:
        if (p < 16) eff(XM_EFFECT_E, uint8_t(0xB0 | p));
        break;
    case TREMOLO: eff(7, p); break;
    case TREMOLO_WAVEFORM: eff(XM_EFFECT_E, uint8_t(0x70 | waveform_to_xm(p & 7, report))); break;
    case NOTE_CUT:
        if (p < 16) eff(XM_EFFECT_E, uint8_t(0xC0 | p));
        break;
    case TREMOR: eff(XM_EFFECT_T, p); break;
    case SET_GLOBAL_VOLUME: eff(XM_EFFECT_G, p); break;
    case GLOBAL_VOLUME_SLIDE:
        if (slide_param(p, q)) eff(XM_EFFECT_H, q);
        break;
    case SET_PANNING:
        eff(8, p);
        if ((p & 15) == 0) vol(uint8_t(0xC0 | p >> 4));
        break;
    case PANNING_SLIDE_PLAIN:
        if (s != 0 && s >= -15 && s <= 15) vol(uint8_t(s < 0 ? 0xD0 | -s : 0xE0 | s));
        break;
    case PANNING_SLIDE:
        if (slide_param(p, q)) eff(XM_EFFECT_P, q);
        break;
    case PATTERN_DELAY:
        if (p >= 1 && p < 16) eff(XM_EFFECT_E, uint8_t(0xE0 | p));
        break;
    case PATTERN_LOOP:
        if (p < 16) eff(XM_EFFECT_E, uint8_t(0x60 | p));
        break;
    case SET_SPEED:
        // Effect F serves both speed and tempo, and the importer splits them at 32. A speed of 32
        // or more would come back as a tempo, so it gets no form, and a tempo below 32 is raised
        // to 32 to remain a tempo.
        if (p < 32) eff(XM_EFFECT_F, p);
        break;
    case SET_BPM: eff(XM_EFFECT_F, std::max<uint8_t>(p, 32)); break;
    case SAMPLE_OFFSET: eff(9, p); break;
    case NOTE_DELAY:
        if (p >= 1 && p < 16) eff(XM_EFFECT_E, uint8_t(0xD0 | p));
        break;
    case KEY_OFF: eff(XM_EFFECT_K, 0); break;
    case SET_ENVELOPE_POSITION: eff(XM_EFFECT_L, p); break;
    case RETRIGGER:
        if (p < 16) eff(XM_EFFECT_E, uint8_t(0x90 | p));
        break;
    case MULTI_RETRIGGER: eff(XM_EFFECT_R, p); break;
    default: break;
    }
}

// How close an imported cell comes to the wanted entries: entries shared
// (as a multiset) minus entries that should not be there.
int closeness(const Cell& want, const Cell& got) {
    // Marks the entries of `got` already paired, so that a duplicate in `want` needs a second
    // equal entry to count again.
    std::vector<bool> used(got.size());
    int shared = 0;
    for (const CellEntry& w : want) {
        for (size_t i = 0; i < got.size(); ++i) {
            if (!used[i] && got[i] == w) {
                used[i] = true;
                ++shared;
                break;
            }
        }
    }
    // A shared entry earns 2 and a surplus one costs 1; entries of `want` that are missing cost
    // nothing further. With two entries imported and one of them shared, the score is 2 - 1 = 1.
    // An empty cell scores 0, so a candidate that shares nothing and adds something loses to it.
    // Order plays no part here, unlike in match_cell's test for equality.
    return 2 * shared - int(got.size() - size_t(shared));
}

// The XM cell whose import gives `want`, or the closest one. Candidates with
// a free effect column come first.
XmCell match_cell(const Cell& want, bool& exact, XmReport& report) {
    exact = true;
    // An empty cell is exact and leaves its effect column free, which row_cells relies on when it
    // places jumps and breaks.
    if (want.empty()) return {};
    Forms forms;
    std::vector<std::pair<uint8_t, uint8_t>> notes;  // note, instrument
    bool key_off = false;
    const CellEntry* note_entry = nullptr;
    for (const CellEntry& e : want) {
        if (e.type & NOTE_ENTRY) {
            // An XM cell holds one note, so just the first note entry is kept. A second one can't
            // be matched and makes the cell inexact.
            if (!note_entry) note_entry = &e;
        } else {
            if (e.type == KEY_OFF) key_off = true;
            entry_forms(e, forms, report);
        }
    }
    uint8_t ins = note_entry ? note_entry->param : 0;
    // The low seven bits of a note entry's type are the note; 0 there means an instrument without
    // a note.
    uint8_t note = note_entry ? (note_entry->type & 0x7F) : 0;
    notes.push_back({note, ins});
    // A key-off can also sit in the note column, but only when no note needs it. This alternative
    // lets the effect column stay free or carry another effect.
    if (note == 0 && key_off) notes.push_back({XM_KEY_OFF, ins});

    // Effects that stand for two entries.
    for (size_t i = 0; i < want.size(); ++i) {
        // All ordered pairs are scanned because the two halves need not be neighbours: effect 5
        // imports as tone portamento, then the note if there is one, then the volume slide. A pair
        // in the wrong order may still add a candidate, but the comparison below won't accept it
        // as exact.
        const CellEntry& a = want[i];
        for (size_t j = 0; j < want.size(); ++j) {
            const CellEntry& b = want[j];
            uint8_t q;
            if (a.type == TONE_PORTA && a.param == 0 && b.type == VOLUME_SLIDE && slide_param(b.param, q))
                forms.effects.push_back({5, q});
            if (a.type == VIBRATO && a.param == 0 && b.type == VOLUME_SLIDE && slide_param(b.param, q))
                forms.effects.push_back({6, q});
            // The importer puts the delay and the key-off of a Kxx side by side, after everything
            // else, hence the test for neighbours. Delays above 15, which EDx can't hold, still
            // fit here.
            if (a.type == NOTE_DELAY && a.param != 0 && b.type == KEY_OFF && j == i + 1)
                forms.effects.push_back({XM_EFFECT_K, a.param});
        }
    }
    // The empty effect and the empty volume go first, so cells without an effect are tried before
    // the others. A volume of 32 is thus written as volume byte 0x30 rather than as effect C with
    // 0x20, and the effect column stays free for a jump or break.
    forms.effects.insert(forms.effects.begin(), {0, 0});
    forms.volumes.insert(forms.volumes.begin(), 0);

    XmCell best;
    // Lower than any score a candidate can reach, so the first one tried always becomes the
    // initial best.
    int best_score = -1000;
    for (const auto& [effect, param] : forms.effects) {
        for (uint8_t volume : forms.volumes) {
            for (const auto& [n, i] : notes) {
                XmCell c{n, i, volume, effect, param};
                // The importer itself is the judge of a match, which keeps export and import
                // consistent. It gets no report, since warnings about mere trial cells would
                // mislead.
                Cell got = xm_cell_entries(c, nullptr);
                // Equality covers the order of the entries too, because the player runs them in
                // sequence. The first exact candidate ends the search.
                if (got == want) return c;
                int score = closeness(want, got);
                // Strictly greater, so on a tie the earlier candidate stays, and with it the
                // preference for a free effect column.
                if (score > best_score) {
                    best_score = score;
                    best = c;
                }
            }
        }
    }
    exact = false;
    return best;
}

// The XM effects for one row's flow entries (position jumps and pattern
// breaks, in channel order): the player adds breaks up and lets a jump reset
// the row; an XM player goes to the last jump's order (else the next one) and
// the last break's row.
std::vector<std::pair<uint8_t, uint8_t>> row_flow_effects(const std::vector<CellEntry>& flow,
                                                          XmReport& report) {
    // Replays the entries as the player adds them up. A jump to 4 followed by a break to row 10
    // ends at order 5, row 10, and is written as effect B with 5 and effect D with 0x10. Until a
    // jump is seen, `position` is relative to the current order.
    bool absolute = false;
    uint32_t position = 0, row = 0;
    for (const CellEntry& e : flow) {
        if (e.type == POSITION_JUMP) {
            absolute = true;
            position = e.param;
            row = 0;
        } else {
            ++position;
            row = e.param;
        }
    }
    std::vector<std::pair<uint8_t, uint8_t>> out;
    if (flow.empty()) return out;
    // Dxy is read as x × 10 + y, either digit up to 15, so rows up to 165
    // have a form: 160..165 as FA..FF.
    const uint32_t tens = std::min<uint32_t>(row / 10, 15);
    const uint32_t units = std::min<uint32_t>(row - 10 * tens, 15);
    // The digits are decimal though packed as hex: row 37 becomes 0x37, and row 163 becomes tens
    // 15 and units 13, so 0xFD. Rows past 165 end up as 0xFF, which is row 165.
    uint8_t d = uint8_t(tens << 4 | units);
    if (row > 165) report.warn("pattern break beyond row 165 has no XM form");
    if (!absolute) {
        if (position > 1) report.warn("several pattern breaks on one row skip orders; written as one break");
        out.push_back({0xD, d});
    } else {
        if (position > 255) position = 255;  // beyond the song: a wrap either way
        out.push_back({0xB, uint8_t(position)});
        // A jump alone already starts at row 0, so no second effect column is spent on a break to
        // row 0.
        if (row > 0) out.push_back({0xD, d});
    }
    return out;
}

void write_envelope(std::vector<uint8_t>& points, uint8_t& count, uint8_t& sustain, uint8_t& loop_start,
                    uint8_t& loop_end, uint8_t& type, const std::optional<SongEnvelope>& e,
                    uint32_t instrument, XmReport& report) {
    // Room for 12 points of four bytes, tick and value as 16-bit little-endian numbers. The full
    // block is written even for a missing envelope, whose type of 0 marks it as off.
    points.assign(48, 0);
    count = sustain = loop_start = loop_end = type = 0;
    if (!e || e->points.empty()) return;
    size_t n = e->points.size();
    if (n > 12) {
        report.warn(xm_format("instrument %u: envelope of %zu points, XM keeps 12", instrument, n));
        n = 12;
    }
    uint32_t x = 0;
    for (size_t k = 0; k < n; ++k) {
        // The song stores the ticks since the previous point, XM the absolute position: gaps of 10
        // and 5 after the first point become 0, 10 and 15. The first point's own ticks are
        // ignored, so the envelope starts at 0.
        if (k > 0) x += e->points[k].ticks;
        if (x > 0xFFFF) {
            report.warn(xm_format("instrument %u: envelope longer than 65,535 ticks, cut", instrument));
            x = 0xFFFF;
        }
        // Song values are four times XM's, and adding 2 rounds to the nearest: 130 becomes 33,
        // which imports as 132.
        uint16_t y = uint16_t((e->points[k].value + 2) / 4);
        if (e->points[k].value % 4) report.warn("envelope values are rounded to XM's 0..64");
        points[4 * k] = uint8_t(x);
        points[4 * k + 1] = uint8_t(x >> 8);
        points[4 * k + 2] = uint8_t(y);
        points[4 * k + 3] = uint8_t(y >> 8);
    }
    count = uint8_t(n);
    type = 1;
    // Compared with the number of points kept, so a sustain point lost to the limit of 12 is
    // dropped rather than left pointing past the end.
    if (e->sustain != ENVELOPE_NONE && e->sustain < n) {
        type |= 2;
        sustain = e->sustain;
    }
    if (e->loop_end != ENVELOPE_NONE && e->loop_end < n) {
        type |= 4;
        loop_start = e->loop_start;
        loop_end = e->loop_end;
    }
}

// The file header: the song's settings and its order table.
void write_header(const Song& song, const std::string& title, std::vector<uint8_t>& out, XmReport& report) {
    put_text(out, "Extended Module: ", 17, ' ');
    put_text(out, title, 20, ' ');
    append_u8(out, 0x1A);
    put_text(out, "mod2xm", 20, ' ');
    append_u16(out, 0x0104);
    // The size counts from this field itself at offset 60: 4 bytes for the size, 16 for the eight
    // settings and 256 for the order table. The importer finds the first pattern at 60 plus this
    // value.
    append_u32(out, 276);
    append_u16(out, uint16_t(song.orders.size()));
    append_u16(out, uint16_t(song.restart_position));
    append_u16(out, uint16_t(song.channel_count));
    append_u16(out, uint16_t(song.patterns.size()));
    append_u16(out, uint16_t(song.instruments.size()));
    append_u16(out, uint16_t(song.flags & LINEAR_FREQUENCIES));
    append_u16(out, uint16_t(song.speed));
    append_u16(out, uint16_t(std::max<uint32_t>(song.bpm, 32)));
    if (song.bpm < 32) report.warn("tempo below 32 BPM written as 32, as the player plays it");
    // The table always has 256 entries; those past the song's length are filled with 0 and are not
    // played, because the length is stored above.
    for (size_t i = 0; i < 256; ++i) append_u8(out, i < song.orders.size() ? song.orders[i] : 0);
}

// The XM cells of one row; `inexact` counts the cells only approximated.
std::vector<XmCell> row_cells(const SongPattern& pat, uint32_t row, uint32_t channels, size_t& inexact,
                              XmReport& report) {
    std::vector<XmCell> cells(channels);
    std::vector<CellEntry> flow;
    int first_flow = -1;
    // The first pass sets jumps and breaks aside and matches the rest of each cell. They can be
    // placed only after that, when it is known which effect columns remain free.
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const Cell* c = pat.find(row, ch, channels);
        if (!c) continue;
        Cell rest;
        for (const CellEntry& e : *c) {
            if (e.type == POSITION_JUMP || e.type == PATTERN_BREAK) {
                flow.push_back(e);
                if (first_flow < 0) first_flow = int(ch);
            } else {
                rest.push_back(e);
            }
        }
        bool exact;
        cells[ch] = match_cell(rest, exact, report);
        if (!exact) ++inexact;
    }
    // A jump must stand left of the break that follows it, or it
    // would reset the break's row.
    auto effects = row_flow_effects(flow, report);
    auto free_from = [&cells, channels](uint32_t ch) {
        while (ch < channels && (cells[ch].effect != 0 || cells[ch].param != 0)) ++ch;
        return ch;
    };
    // The search starts at the channel that held the first flow entry. The importer attaches flow
    // entries to the first channel with a Bxx or Dxx, so a free column there brings them back to
    // the same place.
    uint32_t from = first_flow < 0 ? 0 : uint32_t(first_flow);
    for (size_t k = 0; k < effects.size(); ++k) {
        uint32_t ch = free_from(from);
        // Only the first effect may go back to the leftmost channels. A break sent back could land
        // left of its jump, which would then reset the row.
        if (ch == channels && k == 0) ch = free_from(0);
        if (ch == channels) {
            report.warn("no free effect column for a jump or break; dropped");
            break;
        }
        cells[ch].effect = effects[k].first;
        cells[ch].param = effects[k].second;
        // The next effect must stand strictly to the right, which keeps the jump ahead of its
        // break.
        from = ch + 1;
    }
    return cells;
}

// One cell in XM's packing: the five bytes, or a mask byte and the fields
// that are not 0.
void pack_cell(const XmCell& c, std::vector<uint8_t>& packed) {
    // One bit for each field, in the order the bytes are written; read_cell tests the same bits.
    uint8_t mask = (c.note ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume ? 4 : 0) | (c.effect ? 8 : 0) |
                   (c.param ? 16 : 0);
    // With all five fields present the mask byte is left out. The reader tells the two apart by
    // the top bit of the first byte: a note has it clear, a mask has it set.
    if (mask == 0x1F) {
        packed.insert(packed.end(), {c.note, c.instrument, c.volume, c.effect, c.param});
        return;
    }
    // An empty cell still takes one byte, 0x80, as cells are found by counting and none may be
    // skipped.
    packed.push_back(uint8_t(0x80 | mask));
    if (mask & 1) packed.push_back(c.note);
    if (mask & 2) packed.push_back(c.instrument);
    if (mask & 4) packed.push_back(c.volume);
    if (mask & 8) packed.push_back(c.effect);
    if (mask & 16) packed.push_back(c.param);
}

// Pattern p with its header; false (report.error) when its packed data
// exceeds what XM's header can say.
bool write_pattern(const SongPattern& pat, size_t p, uint32_t channels, std::vector<uint8_t>& out,
                   size_t& inexact, XmReport& report) {
    std::vector<uint8_t> packed;
    for (uint32_t row = 0; row < pat.rows; ++row) {
        for (const XmCell& c : row_cells(pat, row, channels, inexact, report)) pack_cell(c, packed);
    }
    // The header stores the packed size in 16 bits, so a larger value would wrap and the reader
    // would lose its place. This is an error rather than a warning, and it ends the export.
    if (packed.size() > 0xFFFF) {
        report.error = xm_format("pattern %zu: packed data exceeds XM's 64 KiB", p);
        return false;
    }
    // The header's own length: 4 bytes for this field, 1 for the packing type, 2 for the rows and
    // 2 for the packed size.
    append_u32(out, 9);
    append_u8(out, 0);
    append_u16(out, uint16_t(pat.rows));
    append_u16(out, uint16_t(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    return true;
}

// One instrument: its 263-byte header, its sample headers, then their
// delta-coded frames.
void write_instrument(const SongInstrument& ins, uint32_t number, std::vector<uint8_t>& out,
                      XmReport& report) {
    size_t start = out.size();
    append_u32(out, 263);
    put_text(out, "", 22, '\0');
    append_u8(out, 0);
    append_u16(out, uint16_t(ins.samples.size()));
    append_u32(out, 40);
    // Without a sample map every note gets sample 0. The importer reads a map of zeros as no map,
    // so the absence survives a round trip.
    for (uint32_t n = 0; n < SAMPLE_MAP_SIZE; ++n) append_u8(out, ins.sample_map ? (*ins.sample_map)[n] : 0);
    std::vector<uint8_t> vol_points, pan_points;
    uint8_t vn, vs, vls, vle, vt, pn, ps, pls, ple, pt;
    write_envelope(vol_points, vn, vs, vls, vle, vt, ins.volume_envelope, number, report);
    write_envelope(pan_points, pn, ps, pls, ple, pt, ins.panning_envelope, number, report);
    out.insert(out.end(), vol_points.begin(), vol_points.end());
    out.insert(out.end(), pan_points.begin(), pan_points.end());
    // All the counts come first, then the sustain and loop points, then the types, with volume
    // before panning. This order matches the offsets 225 to 234 in read_instrument_header.
    for (uint8_t v : {vn, pn, vs, vls, vle, ps, pls, ple, vt, pt}) append_u8(out, v);
    AutoVibrato av = ins.auto_vibrato.value_or(AutoVibrato{});
    append_u8(out, av.waveform);
    append_u8(out, av.sweep);
    append_u8(out, av.depth);
    append_u8(out, av.rate);
    append_u16(out, ins.fadeout);
    // The fields above end at byte 241; the rest is zero padding up to the header length declared
    // at the start. The sample headers must begin exactly there.
    out.resize(start + 263, 0);

    for (const SongSample& s : ins.samples) {
        // XM gives lengths and loop points in bytes, the song in frames. A 16-bit sample of 1,000
        // frames looped from 200 is written with length 2000, loop start 400 and loop length 1600.
        uint32_t bpf = (s.flags & SAMPLE_16BIT) ? 2 : 1;
        bool loop = (s.flags & SAMPLE_LOOP) != 0;
        uint32_t frames = uint32_t(s.frames.size());
        append_u32(out, frames * bpf);
        append_u32(out, loop ? s.loop_start * bpf : 0);
        // The song stores no loop end, because a loop runs to the last frame; the importer trims a
        // sample to its loop end for the same reason.
        append_u32(out, loop ? (frames - s.loop_start) * bpf : 0);
        append_u8(out, s.volume);
        // The song's finetune is in 1/64 semitone and XM's in 1/128. The clamp is needed because
        // 64 doubled is 128, one more than a signed byte holds.
        append_u8(out, uint8_t(int8_t(std::clamp(s.finetune * 2, -128, 127))));
        append_u8(out, uint8_t((loop ? ((s.flags & SAMPLE_PINGPONG) ? 2 : 1) : 0) | (bpf == 2 ? 0x10 : 0)));
        append_u8(out, s.panning);
        append_u8(out, uint8_t(s.relative_note));
        append_u8(out, 0);
        put_text(out, "", 22, '\0');
    }
    // A second pass, because the frames of all samples follow after the last sample header.
    for (const SongSample& s : ins.samples) {
        int32_t previous = 0;
        for (int16_t f : s.frames) {
            if (s.flags & SAMPLE_16BIT) {
                // The difference may exceed the width and wraps on purpose, as the reader's sum
                // wraps the same way. In 8 bits, going from 100 to -100 stores -200 as 56, and 100
                // + 56 = 156 reads back as -100.
                append_u16(out, uint16_t(f - previous));
            } else {
                append_u8(out, uint8_t(f - previous));
            }
            previous = f;
        }
    }
}

}  // namespace

bool xm_export(const Song& song, const std::string& title, std::vector<uint8_t>& out, XmReport& report) {
    out.clear();
    const uint32_t channels = song.channel_count;
    // These limits are checked before anything is written, since the header narrows the counts to
    // 16 bits and its order table has 256 places.
    if (channels < 1 || channels > MAX_CHANNELS || song.orders.empty() || song.orders.size() > MAX_ORDERS ||
        song.patterns.size() > MAX_PATTERNS || song.instruments.size() > MAX_INSTRUMENTS) {
        report.error = "the song exceeds what an XM file holds";
        return false;
    }
    // The parts follow one another without an index: a reader finds each from the end of the one
    // before, so header, patterns and instruments must keep this order. When a pattern fails,
    // `out` still holds what was written so far, and the caller has to go by the return value.
    write_header(song, title, out, report);
    size_t inexact = 0;
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        if (!write_pattern(song.patterns[p], p, channels, out, inexact, report)) return false;
    }
    if (inexact) report.warn(xm_format("%zu cells have no exact XM form and were approximated", inexact));
    for (size_t i = 0; i < song.instruments.size(); ++i)
        write_instrument(song.instruments[i], uint32_t(i + 1), out, report);
    return true;
}

}  // namespace authoring
