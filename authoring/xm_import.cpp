// XM import: the file's header, patterns, instruments and samples into the
// editable song, and the XM cell to cell-entry mapping.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "authoring/xm.h"
#include "platform/little_endian.h"
#include "sound/player_state.h"

namespace authoring {

using namespace sound;

std::string xm_format(const char* f, ...) {
    char buffer[256];
    va_list args;
    va_start(args, f);
    std::vsnprintf(buffer, sizeof buffer, f, args);
    va_end(args);
    return buffer;
}

namespace {

// Reads of the file, or of a header that may be shorter than usual:
// anything past the end reads as 0.
struct Bytes {
    const uint8_t* data;
    size_t size;
    uint8_t u8(size_t at) const { return at < size ? data[at] : 0; }
    uint16_t u16(size_t at) const {
        const uint8_t b[2] = {u8(at), u8(at + 1)};
        return platform::read_u16(b);
    }
    uint32_t u32(size_t at) const {
        const uint8_t b[4] = {u8(at), u8(at + 1), u8(at + 2), u8(at + 3)};
        return platform::read_u32(b);
    }
    bool has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    // The `n` bytes from `at` (at most to the end), as a header of their own.
    Bytes part(size_t at, size_t n) const { return {data + at, std::min(n, size - at)}; }
};

// XM vibrato and tremolo waveforms (0 sine, 1 ramp down, 2 square, 3 random,
// played as square) as the player's (0 sine, 1 square, 2 ramp down); bit 2
// (keep the position at new notes) carries over.
uint8_t waveform_from_xm(uint8_t x) {
    static constexpr uint8_t MAP[4] = {0, 2, 1, 1};
    return uint8_t(MAP[x & 3] | (x & 4));
}

// A signed slide from an XM xy parameter: x up, else y down.
uint8_t slide(uint8_t p) {
    uint8_t x = p >> 4, y = p & 15;
    return x ? x : uint8_t(-int(y));
}

void add(Cell& c, uint8_t type, uint8_t param) { c.push_back({type, param}); }

SongEnvelope read_envelope(const Bytes& h, size_t points_at, uint8_t count, uint8_t sustain,
                           uint8_t loop_start, uint8_t loop_end, uint8_t type, uint32_t instrument,
                           XmReport& report) {
    SongEnvelope e;
    if (count > 12) {
        report.warn(xm_format("instrument %u: envelope of %u points, keeping 12", instrument, count));
        count = 12;
    }
    uint16_t previous = 0;
    for (uint8_t k = 0; k < count; ++k) {
        uint16_t x = h.u16(points_at + 4 * k);
        uint16_t y = std::min<uint16_t>(h.u16(points_at + 4 * k + 2), 64);
        uint16_t ticks = 0;
        if (k > 0) {
            if (x < previous)
                report.warn(xm_format("instrument %u: envelope points out of order", instrument));
            ticks = x >= previous ? uint16_t(x - previous) : 0;
        }
        previous = std::max(previous, x);
        e.points.push_back({ticks, uint16_t(y * 4)});
    }
    uint8_t last = uint8_t(count - 1);
    if ((type & 2) && sustain <= last) e.sustain = sustain;
    if (type & 4) {
        if (loop_start <= loop_end && loop_end <= last) {
            e.loop_start = loop_start;
            e.loop_end = loop_end;
        } else {
            report.warn(xm_format("instrument %u: envelope loop %u..%u outside its points, dropped",
                                  instrument, loop_start, loop_end));
        }
    }
    return e;
}

// The entries of an XM volume-column byte: most go with the volume
// commands, a tone portamento before the note.
void volume_column(uint8_t v, Cell& pre, Cell& vol) {
    uint8_t vx = v >> 4, vy = v & 15;
    if (v >= 0x10 && v <= 0x50) add(vol, SET_VOLUME, uint8_t(v - 0x10));
    else if (vx == 0x6 && vy) add(vol, VOLUME_SLIDE_PLAIN, uint8_t(-int(vy)));
    else if (vx == 0x7 && vy) add(vol, VOLUME_SLIDE_PLAIN, vy);
    else if (vx == 0x8 && vy) add(vol, FINE_VOLUME_SLIDE_PLAIN, uint8_t(-int(vy)));
    else if (vx == 0x9 && vy) add(vol, FINE_VOLUME_SLIDE_PLAIN, vy);
    else if (vx == 0xA && vy) add(vol, VIBRATO_SPEED, vy);
    else if (vx == 0xB) add(vol, VIBRATO, vy);
    else if (vx == 0xC) add(vol, SET_PANNING, uint8_t(vy << 4));
    else if (vx == 0xD && vy) add(vol, PANNING_SLIDE_PLAIN, uint8_t(-int(vy)));
    else if (vx == 0xE && vy) add(vol, PANNING_SLIDE_PLAIN, vy);
    else if (vx == 0xF) add(pre, TONE_PORTA, uint8_t(vy << 4));
}

// The entries of an XM effect and its parameter: before the note (tone
// portamento, note delay), with the effects, or after them (key-off).
void effect_column(const XmCell& x, Cell& pre, Cell& effect, Cell& post, XmReport* report) {
    auto warn = [report](const char* what) {
        if (report) report->warn(std::string("XM effect not supported, dropped: ") + what);
    };
    uint8_t p = x.param, px = p >> 4, py = p & 15;
    switch (x.effect) {
    case 0x0:
        if (p) add(effect, ARPEGGIO, p);
        break;
    case 0x1: add(effect, PORTA_UP, p); break;
    case 0x2: add(effect, PORTA_DOWN, p); break;
    case 0x3: add(pre, TONE_PORTA, p); break;
    case 0x4: add(effect, VIBRATO, p); break;
    case 0x5:
        add(pre, TONE_PORTA, 0);
        add(effect, VOLUME_SLIDE, slide(p));
        break;
    case 0x6:
        add(effect, VIBRATO, 0);
        add(effect, VOLUME_SLIDE, slide(p));
        break;
    case 0x7: add(effect, TREMOLO, p); break;
    case 0x8: add(effect, SET_PANNING, p); break;
    case 0x9: add(effect, SAMPLE_OFFSET, p); break;
    case 0xA: add(effect, VOLUME_SLIDE, slide(p)); break;
    case 0xB:
    case 0xD: break;  // flow: xm_row_flow
    case 0xC: add(effect, SET_VOLUME, p); break;
    case XM_EFFECT_E:
        switch (px) {
        case 0x1: add(effect, FINE_PORTA_UP, py); break;
        case 0x2: add(effect, FINE_PORTA_DOWN, py); break;
        case 0x3: warn("E3x glissando"); break;
        case 0x4: add(effect, VIBRATO_WAVEFORM, waveform_from_xm(py)); break;
        case 0x5: warn("E5x set finetune"); break;
        case 0x6: add(effect, PATTERN_LOOP, py); break;
        case 0x7: add(effect, TREMOLO_WAVEFORM, waveform_from_xm(py)); break;
        case 0x9: add(effect, RETRIGGER, py); break;
        case 0xA: add(effect, FINE_VOLUME_UP, py); break;
        case 0xB: add(effect, FINE_VOLUME_DOWN, py); break;
        case 0xC: add(effect, NOTE_CUT, py); break;
        case 0xD:
            if (py) add(pre, NOTE_DELAY, py);
            break;
        case 0xE:
            if (py) add(effect, PATTERN_DELAY, py);
            break;
        case 0x0:
            if (py) warn("E0x filter");
            break;
        default:
            if (py) warn("E8x/EFx");
            break;
        }
        break;
    case XM_EFFECT_F:
        if (p < 32) add(effect, SET_SPEED, p);  // F00: the player restarts the song
        else add(effect, SET_BPM, p);
        break;
    case XM_EFFECT_G: add(effect, SET_GLOBAL_VOLUME, std::min<uint8_t>(p, 64)); break;
    case XM_EFFECT_H: add(effect, GLOBAL_VOLUME_SLIDE, slide(p)); break;
    case XM_EFFECT_K:
        // Key-off on tick p: a note delay in front keeps it back until then.
        if (p) add(post, NOTE_DELAY, p);
        add(post, KEY_OFF, 0);
        break;
    case XM_EFFECT_L: add(effect, SET_ENVELOPE_POSITION, p); break;
    case XM_EFFECT_P: add(effect, PANNING_SLIDE, slide(p)); break;
    case XM_EFFECT_R: add(effect, MULTI_RETRIGGER, p); break;
    case XM_EFFECT_T: add(effect, TREMOR, p); break;
    case XM_EFFECT_X:
        if (px == 1) add(effect, EXTRA_FINE_PORTA_UP, py);
        else if (px == 2) add(effect, EXTRA_FINE_PORTA_DOWN, py);
        else if (p) warn("Xxx other than X1x/X2x");
        break;
    default:
        if (p || x.effect) warn("effects other than 0-9, A-H, K, L, P, R, T, X");
        break;
    }
}

}  // namespace

void XmReport::warn(const std::string& text) {
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(text);
}

Cell xm_cell_entries(const XmCell& x, XmReport* report) {
    Cell pre, vol, effect, post;
    volume_column(x.volume, pre, vol);
    effect_column(x, pre, effect, post, report);

    // Note: a note delay runs first so the note waits for it; a tone
    // portamento before the note takes the note as its target.
    Cell out;
    std::stable_sort(pre.begin(), pre.end(), [](const CellEntry& a, const CellEntry& b) {
        return (a.type == NOTE_DELAY) > (b.type == NOTE_DELAY);
    });
    out.insert(out.end(), pre.begin(), pre.end());
    if (x.note >= 1 && x.note <= NOTE_COUNT) {
        add(out, uint8_t(NOTE_ENTRY | x.note), x.instrument);
    } else {
        if (x.instrument) add(out, NOTE_ENTRY, x.instrument);
        if (x.note == XM_KEY_OFF) add(out, KEY_OFF, 0);
        else if (x.note != 0 && report)
            report->warn(xm_format("note value %u is not a note, dropped", x.note));
    }
    out.insert(out.end(), vol.begin(), vol.end());
    out.insert(out.end(), effect.begin(), effect.end());
    out.insert(out.end(), post.begin(), post.end());
    return out;
}

Cell xm_row_flow(const std::vector<XmCell>& row, uint32_t restart_position, uint32_t song_length,
                 XmReport* report) {
    // An XM player ends such a row at one target: the last Bxx's order (else
    // the next one) and the row of the last Dxx after it (else row 0). The
    // player here adds up breaks and jumps in channel order instead, so the
    // entries are chosen to give the same target.
    bool any = false, jump = false;
    uint32_t position = 0, target_row = 0;
    for (const XmCell& c : row) {
        if (c.effect == 0xB) {
            any = jump = true;
            position = c.param;
            target_row = 0;
        } else if (c.effect == 0xD) {
            any = true;
            target_row = (c.param >> 4) * 10u + (c.param & 15);
        }
    }
    Cell out;
    if (!any) return out;
    if (!jump) {
        add(out, PATTERN_BREAK, uint8_t(target_row));
    } else if (target_row == 0) {
        add(out, POSITION_JUMP, uint8_t(position));
    } else if (position > 0) {
        add(out, POSITION_JUMP, uint8_t(position - 1));
        add(out, PATTERN_BREAK, uint8_t(target_row));
    } else if (restart_position == 0) {
        // One past the last order wraps to the restart position, order 0.
        add(out, POSITION_JUMP, uint8_t(song_length - 1));
        add(out, PATTERN_BREAK, uint8_t(target_row));
    } else {
        if (report) report->warn("jump to a row of order 0 with a restart position: the row is lost");
        add(out, POSITION_JUMP, 0);
    }
    return out;
}

namespace {

// What the file's header says, after its repairs.
struct XmHeader {
    uint32_t header_size, length, restart, channels, patterns, instruments;
};

// The header: fails on what the layout cannot hold, repairs the rest; fills
// the song's settings and orders.
bool read_header(const Bytes& b, XmHeader& x, Song& song, XmReport& report) {
    static constexpr char ID[] = "Extended Module: ";
    if (b.size < 80 || std::memcmp(b.data, ID, 17) != 0) {
        report.error = "not an XM file (no \"Extended Module: \" header)";
        return false;
    }
    uint16_t version = b.u16(58);
    if (version < 0x0104) {
        report.error =
            xm_format("XM version %x.%02x; only 1.04 files are read", version >> 8, version & 0xFF);
        return false;
    }
    x.header_size = b.u32(60);
    x.length = b.u16(64);
    x.restart = b.u16(66);
    x.channels = b.u16(68);
    x.patterns = b.u16(70);
    x.instruments = b.u16(72);
    uint32_t flags = b.u16(74), speed = b.u16(76), bpm = b.u16(78);
    if (x.channels < 1 || x.channels > MAX_CHANNELS) {
        report.error = xm_format("%u channels; the module layout holds 1..32", x.channels);
        return false;
    }
    if (x.patterns > MAX_PATTERNS) {
        report.error = xm_format("%u patterns; the module layout holds at most 256", x.patterns);
        return false;
    }
    if (x.instruments > MAX_INSTRUMENTS) {
        report.error = xm_format("%u instruments; the module layout holds at most 128", x.instruments);
        return false;
    }
    if (x.length < 1 || x.length > MAX_ORDERS) {
        report.error = xm_format("song length %u (1..256)", x.length);
        return false;
    }
    if (x.header_size < 20 || !b.has(60, x.header_size)) {
        report.error = xm_format("header size %u does not fit the file", x.header_size);
        return false;
    }
    if (x.restart >= x.length) {
        report.warn(xm_format("restart position %u beyond the %u orders, using 0", x.restart, x.length));
        x.restart = 0;
    }
    if (speed == 0 || speed > 255) {
        report.warn(xm_format("speed %u, using 6", speed));
        speed = 6;
    }
    if (bpm == 0) {
        report.warn("tempo 0 BPM, using 125");
        bpm = 125;
    } else if (bpm < sound::MIN_BPM) {
        // The player raises it anyway; kept as it plays, the module comes
        // back through an XM export unchanged.
        report.warn(xm_format("tempo %u BPM, using %u, the slowest the player plays", bpm, sound::MIN_BPM));
        bpm = sound::MIN_BPM;
    } else if (bpm > 1000) {
        report.warn(xm_format("tempo %u BPM, using 1000", bpm));
        bpm = 1000;
    }
    song.channel_count = x.channels;
    song.restart_position = x.restart;
    song.flags = flags & LINEAR_FREQUENCIES;
    song.speed = speed;
    song.bpm = bpm;
    for (uint32_t i = 0; i < x.length; ++i) song.orders.push_back(i + 20 < x.header_size ? b.u8(80 + i) : 0);
    return true;
}

// One packed cell at q, which moves past it; reads stop at `end`.
XmCell read_cell(const Bytes& b, size_t& q, size_t end, bool& truncated) {
    XmCell c;
    if (q >= end) {
        truncated = true;
        return c;
    }
    uint8_t first = b.u8(q++);
    uint8_t mask = (first & 0x80) ? first : 0x1F;
    if (!(first & 0x80)) c.note = first;
    else if (mask & 1) c.note = b.u8(q++);
    if (mask & 2) c.instrument = b.u8(q++);
    if (mask & 4) c.volume = b.u8(q++);
    if (mask & 8) c.effect = b.u8(q++);
    if (mask & 16) c.param = b.u8(q++);
    if (q > end) truncated = true;
    return c;
}

// The rows of pattern p from its packed data [q, end) into `pat`; false
// (report.error) when a cell needs more entries than the layout holds.
bool read_rows(const Bytes& b, size_t q, size_t end, uint32_t p, const XmHeader& x, SongPattern& pat,
               uint32_t& highest_instrument, XmReport& report) {
    const uint32_t channels = x.channels;
    pat.cells.resize(size_t(pat.rows) * channels);
    bool truncated = false, any = false;
    std::vector<XmCell> row_cells(channels);
    for (uint32_t row = 0; row < pat.rows; ++row) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            XmCell c = read_cell(b, q, end, truncated);
            if (c.instrument > MAX_INSTRUMENTS) {
                report.warn(xm_format("instrument number %u beyond 128, dropped", c.instrument));
                c.instrument = 0;
            }
            highest_instrument = std::max<uint32_t>(highest_instrument, c.instrument);
            row_cells[ch] = c;
            pat.cells[size_t(row) * channels + ch] = xm_cell_entries(c, &report);
        }
        // Flow entries go to the first channel that had a Bxx or Dxx;
        // its effect column held nothing else.
        Cell flow = xm_row_flow(row_cells, x.restart, x.length, &report);
        if (!flow.empty()) {
            uint32_t ch = 0;
            while (row_cells[ch].effect != 0xB && row_cells[ch].effect != 0xD) ++ch;
            Cell& cell = pat.cells[size_t(row) * channels + ch];
            cell.insert(cell.end(), flow.begin(), flow.end());
        }
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const Cell& cell = pat.cells[size_t(row) * channels + ch];
            if (cell.size() > MAX_CELL_ENTRIES) {
                report.error = xm_format("pattern %u row %u channel %u: %zu entries; the layout holds 8", p,
                                         row, ch, cell.size());
                return false;
            }
            any = any || !cell.empty();
        }
    }
    if (truncated) report.warn(xm_format("pattern %u: packed data ends early, the rest is empty", p));
    if (!any) pat.cells.clear();
    return true;
}

// Pattern p at `at`, which moves past it.
bool read_pattern(const Bytes& b, size_t& at, uint32_t p, const XmHeader& x, Song& song,
                  uint32_t& highest_instrument, XmReport& report) {
    uint32_t pattern_header = b.u32(at);
    uint32_t rows = b.u16(at + 5);
    uint32_t packed = b.u16(at + 7);
    if (!b.has(at, 9) || pattern_header < 9) {
        report.error = xm_format("pattern %u: header runs past the end of the file", p);
        return false;
    }
    if (rows < 1 || rows > MAX_PATTERN_ROWS) {
        report.error = xm_format("pattern %u: %u rows (1..256)", p, rows);
        return false;
    }
    size_t q = at + pattern_header;
    size_t end = q + packed;
    if (!b.has(q, packed)) {
        report.warn(xm_format("pattern %u: data runs past the end of the file", p));
        end = std::max(q, b.size);  // the reads stop at the file's end
    }
    SongPattern pat;
    pat.rows = rows;
    if (packed > 0 && !read_rows(b, q, end, p, x, pat, highest_instrument, report)) return false;
    song.patterns.push_back(std::move(pat));
    at = std::min(end, b.size);
    return true;
}

// Instrument i's sample map, envelopes, fadeout and auto-vibrato from its
// header `h`.
void read_instrument_header(const Bytes& h, uint32_t i, SongInstrument& ins, XmReport& report) {
    std::array<uint8_t, SAMPLE_MAP_SIZE> map{};
    bool mapped = false;
    for (uint32_t n = 0; n < SAMPLE_MAP_SIZE; ++n) {
        map[n] = h.u8(33 + n);
        mapped = mapped || map[n] != 0;
    }
    if (mapped) ins.sample_map = map;
    uint8_t vol_points = h.u8(225), pan_points = h.u8(226);
    uint8_t vol_type = h.u8(233), pan_type = h.u8(234);
    if ((vol_type & 1) && vol_points > 0)
        ins.volume_envelope =
            read_envelope(h, 129, vol_points, h.u8(227), h.u8(228), h.u8(229), vol_type, i, report);
    if ((pan_type & 1) && pan_points > 0)
        ins.panning_envelope =
            read_envelope(h, 177, pan_points, h.u8(230), h.u8(231), h.u8(232), pan_type, i, report);
    ins.fadeout = h.u16(239);
    uint8_t vib_type = h.u8(235), vib_sweep = h.u8(236), vib_depth = h.u8(237), vib_rate = h.u8(238);
    if (vib_depth != 0) {
        if (vib_type > 3)
            report.warn(xm_format("instrument %u: auto-vibrato waveform %u, using sine", i, vib_type));
        ins.auto_vibrato = AutoVibrato{uint8_t(vib_type > 3 ? 0 : vib_type), vib_sweep, vib_depth, vib_rate};
    }
}

// What a sample header says of the data that follows all the headers.
struct SampleData {
    uint32_t bytes, loop_start, loop_length;
    uint8_t type;
};

// The delta-coded frames of one sample at `at`, which moves past them, and
// its loop.
void read_sample_data(const Bytes& b, size_t& at, const SampleData& d, uint32_t i, uint32_t k,
                      SongSample& smp, XmReport& report) {
    bool wide = (d.type & 0x10) != 0;
    size_t bytes = d.bytes;
    if (!b.has(at, bytes)) {
        report.warn(xm_format("instrument %u sample %u: data runs past the end of the file, cut", i, k));
        bytes = at < b.size ? b.size - at : 0;
    }
    size_t frames = wide ? bytes / 2 : bytes;
    uint32_t loop_start = wide ? d.loop_start / 2 : d.loop_start;
    uint32_t loop_length = wide ? d.loop_length / 2 : d.loop_length;
    smp.frames.resize(frames);
    int32_t acc = 0;
    for (size_t n = 0; n < frames; ++n) {
        if (wide) acc = int16_t(uint16_t(acc + b.u16(at + 2 * n)));
        else acc = int8_t(uint8_t(acc + b.u8(at + n)));
        smp.frames[n] = int16_t(acc);
    }
    at += bytes;
    smp.flags = wide ? SAMPLE_16BIT : 0;
    uint8_t loop = d.type & 3;
    if (loop != 0 && loop_length > 0 && loop_start < frames) {
        uint64_t loop_end = std::min<uint64_t>(uint64_t(loop_start) + loop_length, frames);
        smp.frames.resize(size_t(loop_end));
        smp.loop_start = loop_start;
        smp.flags |= SAMPLE_LOOP | (loop >= 2 ? SAMPLE_PINGPONG : 0);
    } else if (loop != 0 && loop_length > 0) {
        report.warn(xm_format("instrument %u sample %u: loop outside the sample, dropped", i, k));
    }
}

// Instrument i at `at`, which moves past it and its samples.
bool read_instrument(const Bytes& b, size_t& at, uint32_t i, Song& song, XmReport& report) {
    SongInstrument ins;
    if (!b.has(at, 29)) {
        report.warn(xm_format("instrument %u: header past the end of the file, left empty", i));
        song.instruments.push_back(std::move(ins));
        at = b.size;
        return true;
    }
    uint32_t ins_size = b.u32(at);
    Bytes h = b.part(at, ins_size);
    uint32_t sample_count = h.u16(27);
    if (sample_count > 255) {
        report.error = xm_format("instrument %u: %u samples; the layout holds 255", i, sample_count);
        return false;
    }
    uint32_t sample_header = h.u32(29);
    if (sample_header == 0 || sample_header > 1024) sample_header = 40;
    at += std::max<uint32_t>(ins_size, 4);
    if (sample_count == 0) {
        song.instruments.push_back(std::move(ins));
        return true;
    }
    read_instrument_header(h, i, ins, report);

    std::vector<SampleData> data;
    for (uint32_t k = 0; k < sample_count; ++k) {
        size_t s = at + size_t(k) * sample_header;
        SongSample smp;
        data.push_back({b.u32(s), b.u32(s + 4), b.u32(s + 8), b.u8(s + 14)});
        smp.volume = std::min<uint8_t>(b.u8(s + 12), 64);
        smp.finetune = int8_t(int8_t(b.u8(s + 13)) >> 1);  // 1/128 to 1/64 semitone
        smp.panning = b.u8(s + 15);
        smp.relative_note = int8_t(b.u8(s + 16));
        if (b.u8(s + 17) == 0xAD) {
            report.error =
                xm_format("instrument %u sample %u: compressed sample data is not supported", i, k);
            return false;
        }
        ins.samples.push_back(std::move(smp));
    }
    at += size_t(sample_count) * sample_header;
    for (uint32_t k = 0; k < sample_count; ++k)
        read_sample_data(b, at, data[k], i, k, ins.samples[k], report);
    song.instruments.push_back(std::move(ins));
    return true;
}

}  // namespace

bool xm_import(const uint8_t* data, size_t size, Song& song, XmReport& report) {
    Bytes b{data, size};
    song = Song{};
    XmHeader x{};
    if (!read_header(b, x, song, report)) return false;

    uint32_t highest_instrument = x.instruments;
    size_t at = 60 + size_t(x.header_size);
    for (uint32_t p = 0; p < x.patterns; ++p) {
        if (!read_pattern(b, at, p, x, song, highest_instrument, report)) return false;
    }
    if (song.patterns.empty()) {
        // An XM without patterns plays empty rows; the layout needs a record.
        song.patterns.push_back(SongPattern{});
    }
    for (uint32_t i = 1; i <= x.instruments; ++i) {
        if (!read_instrument(b, at, i, song, report)) return false;
    }
    // Cells may name instruments the header does not count: they are empty.
    while (song.instruments.size() < std::max<uint32_t>(highest_instrument, 1))
        song.instruments.emplace_back();
    return true;
}

}  // namespace authoring
