// The song text's parser: lines into settings, instruments, tracks and
// patterns. Values are checked for their syntax and ranges here; what
// depends on where a track is placed is checked by the assembly.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "authoring/notes.h"
#include "authoring/song_commands.h"
#include "authoring/song_source.h"

namespace authoring {

namespace {

// The words of a line; a word that starts with '#' starts a comment (a '#'
// inside a word, as in C#4, is part of it).
std::vector<std::string> split_words(const std::string& line) {
    // A word is collected whole and '#' is looked at only where a word begins, so "C#4" survives
    // while "#4" ends the line.
    std::vector<std::string> words;
    size_t i = 0;
    // Counting '\r' as blank lets texts with CRLF line ends parse the same, since the caller
    // splits at '\n' only.
    auto blank = [&line](size_t k) { return line[k] == ' ' || line[k] == '\t' || line[k] == '\r'; };
    while (i < line.size()) {
        while (i < line.size() && blank(i)) ++i;
        if (i >= line.size() || line[i] == '#') break;
        size_t start = i;
        while (i < line.size() && !blank(i)) ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Succeeds only when the whole text is a number: "12x" stops at the x and fails, and so does a
// value too large for int. The leading '+' is skipped by hand because std::from_chars does not
// accept one.
bool to_int(const std::string& s, int& v) {
    if (s.empty()) return false;
    const char* begin = s.data();
    if (*begin == '+') ++begin;
    auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && begin != s.data() + s.size();
}

// Exactly two characters are required, so "5" must be written "05"; "4F" gives 79. std::from_chars
// takes no "0x" prefix.
bool to_hex2(const std::string& s, int& v) {
    if (s.size() != 2) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + 2, v, 16);
    return ec == std::errc() && end == s.data() + 2;
}

// The first character may not be a digit, which keeps names apart from numbers. The casts to
// uint8_t are needed because the cctype functions are undefined for negative char values, as bytes
// above 127 can be.
bool valid_name(const std::string& s) {
    if (s.empty() || !(std::isalpha(uint8_t(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(uint8_t(c)) || c == '_' || c == '.')) return false;
    return true;
}

// A line-by-line state machine: a header line selects the current block and appends its object to
// the result, and the lines that follow fill that newest object through back(). Parsing stops at
// the first error.
class Parser {
public:
    explicit Parser(SongSource& out) : out_(out) {}

    // The sources are read in order into one result, so duplicate checks reach across texts. On
    // failure the result may be left partly filled.
    bool run(const std::vector<SourceText>& sources, std::string& error) {
        for (const SourceText& src : sources) {
            size_t at = 0;
            int line_number = 0;
            // A block does not carry on into the next text; each text must open its own.
            block_ = Block::None;
            // The test is <= so that an empty last line is handled too: "a\n" yields "a" and then
            // an empty line. When end is the text's size, at becomes size + 1 and the loop ends.
            while (at <= src.text.size()) {
                size_t end = src.text.find('\n', at);
                if (end == std::string::npos) end = src.text.size();
                ++line_number;
                // The origin keeps a pointer to the source's name, not a copy, and is copied into
                // everything parsed. The sources must therefore outlive the SongSource for where()
                // to work.
                origin_ = Origin{&src.name, line_number};
                std::vector<std::string> words = split_words(src.text.substr(at, end - at));
                // Blank and comment lines are skipped only after they were counted, so reported
                // line numbers match the text.
                if (!words.empty() && !line(words)) {
                    error = origin_.where() + ": " + error_;
                    return false;
                }
                at = end + 1;
            }
        }
        // A text without an orders line is told so at its end.
        if (!out_.orders_origin.file) out_.orders_origin = origin_;
        return true;
    }

private:
    enum class Block { None, Song, Instrument, Track, Pattern };

    // Always returns false, so that a check can record its message and leave in one statement;
    // run() puts the position in front.
    bool fail(const std::string& what) {
        error_ = what;
        return false;
    }

    // Both bounds are inclusive. v is already written when the range check fails, so a caller that
    // passes a field directly leaves the refused value in it; that is harmless only as long as the
    // whole parse is given up.
    bool number(const std::string& text, const char* what, int lo, int hi, int& v) {
        if (!to_int(text, v)) return fail(std::string(what) + " \"" + text + "\" is not a number");
        if (v < lo || v > hi)
            return fail(std::string(what) + " " + text + " is outside " + std::to_string(lo) + ".." +
                        std::to_string(hi));
        return true;
    }

    // Headers are tested before the current block, so a new header ends the block before it and no
    // end marker is needed. Whole words are compared, so the setting "instruments" is not mistaken
    // for the header "instrument".
    bool line(const std::vector<std::string>& w) {
        const std::string& key = w[0];
        if (key == "song") return start_song(w);
        if (key == "instrument") return start_instrument(w);
        if (key == "track") return start_track(w);
        if (key == "pattern") return start_pattern(w);
        switch (block_) {
        case Block::Song: return song_line(w);
        case Block::Instrument: return instrument_line(w);
        case Block::Track: return track_line(w);
        case Block::Pattern: return pattern_line(w);
        case Block::None: break;
        }
        return fail("\"" + key + "\" outside a song, instrument, track or pattern block");
    }

    // ---- song ----------------------------------------------------------

    bool start_song(const std::vector<std::string>& w) {
        if (w.size() != 1) return fail("song takes no values");
        // The flag belongs to the parser rather than to a text, so one song block is allowed
        // across all sources together.
        if (song_seen_) return fail("a second song block");
        song_seen_ = true;
        block_ = Block::Song;
        return true;
    }

    bool setting(Setting& s, const std::vector<std::string>& w, int lo, int hi) {
        if (w.size() != 2) return fail(w[0] + " takes one value");
        if (s.origin.line != 0) return fail(w[0] + " given twice");
        if (!number(w[1], w[0].c_str(), lo, hi, s.value)) return false;
        s.origin = origin_;
        return true;
    }

    bool song_line(const std::vector<std::string>& w) {
        const std::string& key = w[0];
        // The tempo is checked against the engine's lower limit by the
        // assembly, with the refusals of the cells.
        if (key == "channels") return setting(out_.channels, w, 1, 32);
        if (key == "speed") return setting(out_.speed, w, 1, 31);
        if (key == "tempo") return setting(out_.tempo, w, 1, 255);
        if (key == "restart") return setting(out_.restart, w, 0, 255);
        if (key == "instruments") return setting(out_.instruments, w, 1, 128);
        if (key == "frequencies") {
            if (w.size() != 2 || (w[1] != "linear" && w[1] != "period"))
                return fail("frequencies is linear or period");
            if (out_.linear.origin.line != 0) return fail("frequencies given twice");
            out_.linear = {w[1] == "linear" ? 1 : 0, origin_};
            return true;
        }
        if (key == "orders") {
            // The orders may be spread over several lines, each appending to the list; the origin
            // stays at the first of them.
            if (out_.orders_origin.line == 0) out_.orders_origin = origin_;
            for (size_t i = 1; i < w.size(); ++i) {
                int v;
                // The range is that of a pattern number, 0..255, which also makes the cast to
                // uint8_t lossless. Whether such a pattern exists is not looked up here, so orders
                // may come before their patterns.
                if (!number(w[i], "order", 0, 255, v)) return false;
                out_.orders.push_back(uint8_t(v));
            }
            return true;
        }
        return fail("unknown song setting \"" + key + "\"");
    }

    // ---- instrument ------------------------------------------------------

    bool start_instrument(const std::vector<std::string>& w) {
        if (w.size() != 3) return fail("instrument NUMBER NAME");
        InstrumentDef d;
        int n;
        if (!number(w[1], "instrument number", 1, 128, n)) return false;
        d.number = uint32_t(n);
        d.name = w[2];
        if (!valid_name(d.name))
            return fail("instrument name \"" + d.name + "\" is not a name (letters, digits, _ and .)");
        // Both number and name must be unique, as a cell may refer to an instrument by either.
        for (const InstrumentDef& o : out_.instrument_defs) {
            if (o.number == d.number)
                return fail("instrument " + w[1] + " defined again (first at " + o.origin.where() + ")");
            if (o.name == d.name)
                return fail("instrument name " + d.name + " used again (first at " + o.origin.where() + ")");
        }
        d.origin = origin_;
        // Pushed before the block is switched: instrument_line() relies on back() being this
        // instrument.
        out_.instrument_defs.push_back(d);
        block_ = Block::Instrument;
        return true;
    }

    // Points and options may be mixed in any order in the words after the key. Ticks are written
    // as absolute times but stored as distances from the previous point, and values are stored
    // times 4: "0:64 10:32 30:0" becomes {0, 256}, {10, 128}, {20, 0}.
    bool envelope(const std::vector<std::string>& w, bool volume, EnvelopeDef& e) {
        e = EnvelopeDef{};
        // -1 means that no point was read yet, which tells the first point from a later one
        // following tick 0.
        int previous = -1;
        bool loop_given = false;
        for (size_t i = 1; i < w.size(); ++i) {
            const std::string& t = w[i];
            // The '=' decides first, so a word holding both signs is treated as an option and not
            // as a point.
            size_t eq = t.find('=');
            size_t colon = t.find(':');
            if (eq != std::string::npos) {
                std::string k = t.substr(0, eq), v = t.substr(eq + 1);
                int x;
                if (k == "sustain") {
                    if (!number(v, "sustain point", 0, 255, x)) return false;
                    e.envelope.sustain = uint8_t(x);
                } else if (k == "loop") {
                    size_t dash = v.find('-');
                    int a, b;
                    // The text is cut at its first '-', so "1-3" gives 1 and 3, while "-1-3" has
                    // an empty start and is refused.
                    if (dash == std::string::npos || !to_int(v.substr(0, dash), a) ||
                        !to_int(v.substr(dash + 1), b))
                        return fail("loop=START-END, point numbers");
                    if (a < 0 || b < 0 || a > 255 || b > 255) return fail("loop points outside 0..255");
                    if (a >= b)
                        return fail("envelope loop " + v + " of length 0: its end must come after its start");
                    e.envelope.loop_start = uint8_t(a);
                    e.envelope.loop_end = uint8_t(b);
                    loop_given = true;
                } else if (k == "fadeout" && volume) {
                    // Reached for a volume envelope only; in a panning envelope the word falls
                    // through to the unknown option message.
                    if (!number(v, "fadeout", 0, 65535, x)) return false;
                    e.fadeout = uint16_t(x);
                } else {
                    return fail("unknown envelope option \"" + k + "\"");
                }
            } else if (colon != std::string::npos) {
                int tick, value;
                if (!to_int(t.substr(0, colon), tick) || !to_int(t.substr(colon + 1), value))
                    return fail("envelope point \"" + t + "\" is not TICK:VALUE");
                if (value < 0 || value > 64)
                    return fail("envelope value " + std::to_string(value) + " outside 0..64");
                // Starting at tick 0 and rising strictly from there also rules out negative ticks,
                // so no separate check is needed for them.
                if (previous < 0 && tick != 0) return fail("the first envelope point is at tick 0");
                if (tick <= previous && previous >= 0) return fail("envelope ticks must rise: " + t);
                // Keeps the distance within uint16_t, as the cast below would otherwise wrap.
                if (tick - std::max(previous, 0) > 65535 || tick > 65535)
                    return fail("envelope point beyond 65,535 ticks");
                e.envelope.points.push_back(
                    {uint16_t(previous < 0 ? 0 : tick - previous), uint16_t(4 * value)});
                previous = tick;
            } else {
                return fail("envelope point \"" + t + "\" is not TICK:VALUE");
            }
        }
        // Point numbers can be checked only now, because sustain= or loop= may stand before the
        // points they name. Points count from 0, so with 3 points the highest valid number is 2.
        size_t n = e.envelope.points.size();
        if (n == 0) return fail("an envelope needs points");
        if (n > 12) return fail("an envelope holds at most 12 points (as a tracker keeps them)");
        if (e.envelope.sustain != sound::ENVELOPE_NONE && e.envelope.sustain >= n)
            return fail("sustain point " + std::to_string(e.envelope.sustain) + " beyond the " +
                        std::to_string(n) + " points");
        // Checking the end is enough, since the start was already required to be smaller.
        if (loop_given && e.envelope.loop_end >= n)
            return fail("envelope loop beyond the " + std::to_string(n) + " points");
        return true;
    }

    // Precondition: the block is Instrument, which is set only after start_instrument() pushed a
    // definition, so back() exists. Settings taking several words are handled first and the rest
    // share one check for a single value.
    bool instrument_line(const std::vector<std::string>& w) {
        InstrumentDef& d = out_.instrument_defs.back();
        const std::string& key = w[0];
        if (key == "sample") {
            if (w.size() < 2) return fail("sample GENERATOR [KEY=VALUE ...]");
            // A generator name that is not empty marks the sample as given.
            if (!d.generator.empty()) return fail("a second sample for instrument " + d.name);
            d.generator = w[1];
            d.sample_origin = origin_;
            for (size_t i = 2; i < w.size(); ++i) {
                size_t eq = w[i].find('=');
                // A key must not be empty, but a value may be. Values stay text here and are
                // passed on in written order.
                if (eq == std::string::npos || eq == 0)
                    return fail("generator parameter \"" + w[i] + "\" is not KEY=VALUE");
                d.params.push_back({w[i].substr(0, eq), w[i].substr(eq + 1)});
            }
            return true;
        }
        if (key == "volume-envelope" || key == "panning-envelope") {
            bool volume = key == "volume-envelope";
            std::optional<EnvelopeDef>& slot = volume ? d.volume_envelope : d.panning_envelope;
            if (slot) return fail(key + " given twice");
            EnvelopeDef e;
            // Parsed into a local first, so the slot is filled only by an envelope that passed its
            // checks.
            if (!envelope(w, volume, e)) return false;
            slot = e;
            return true;
        }
        if (key == "vibrato") {
            if (d.auto_vibrato) return fail("vibrato given twice");
            AutoVibrato a;
            for (size_t i = 1; i < w.size(); ++i) {
                // Without a '=' the whole word becomes the key and the value is empty, which
                // parse_wave() and number() both refuse.
                size_t eq = w[i].find('=');
                std::string k = w[i].substr(0, eq), v = eq == std::string::npos ? "" : w[i].substr(eq + 1);
                int x;
                if (k == "wave") {
                    // parse_wave() also accepts "+keep", which adds 4: "square+keep" gives 5.
                    // Automatic vibrato takes the plain shapes 0..3 only.
                    if (!parse_wave(v, x) || x > 3)
                        return fail("vibrato wave is sine, square, rampdown or rampup");
                    a.waveform = uint8_t(x);
                } else if (k == "sweep" || k == "depth" || k == "rate") {
                    if (!number(v, k.c_str(), 0, 255, x)) return false;
                    (k == "sweep" ? a.sweep : k == "depth" ? a.depth : a.rate) = uint8_t(x);
                } else {
                    return fail("vibrato takes wave=, sweep=, depth= and rate=");
                }
            }
            d.auto_vibrato = a;
            return true;
        }
        if (w.size() != 2) return fail("instrument setting \"" + key + "\" takes one value");
        // Unlike the song settings, these are not checked for repetition: a later line in the
        // block replaces the earlier value.
        if (key == "volume") return number(w[1], "volume", 0, 64, d.volume);
        if (key == "panning") return number(w[1], "panning", 0, 255, d.panning);
        if (key == "gain") return number(w[1], "gain", 1, 100, d.gain);
        if (key == "tune") return number(w[1], "tune", -96, 96, d.tune);
        if (key == "finetune") return number(w[1], "finetune", -64, 63, d.finetune);
        if (key == "bits") {
            // Compared as text, so other spellings of the number, such as "+8" or "08", are
            // refused.
            if (w[1] != "8" && w[1] != "16") return fail("bits is 8 or 16");
            d.bits = w[1] == "8" ? 8 : 16;
            return true;
        }
        return fail("unknown instrument setting \"" + key + "\"");
    }

    // ---- track -----------------------------------------------------------

    bool start_track(const std::vector<std::string>& w) {
        if (w.size() < 2 || w.size() > 3) return fail("track NAME [ROWS]");
        Track t;
        t.name = w[1];
        if (!valid_name(t.name))
            return fail("track name \"" + t.name + "\" is not a name (letters, digits, _ and .)");
        // Without a row count the default of Track applies, 64 rows.
        if (w.size() == 3) {
            int rows;
            if (!number(w[2], "track rows", 1, 256, rows)) return false;
            t.rows = uint32_t(rows);
        }
        for (const Track& o : out_.tracks)
            if (o.name == t.name)
                return fail("track " + t.name + " defined again (first at " + o.origin.where() + ")");
        t.origin = origin_;
        out_.tracks.push_back(t);
        block_ = Block::Track;
        return true;
    }

    // The caller has checked that the token holds a '='. The table entry found by name decides how
    // the value is read and whether it goes into a field of its own or into the list of commands
    // after the note.
    bool command(const std::string& token, TrackRow& r) {
        size_t eq = token.find('=');
        std::string name = token.substr(0, eq), text = token.substr(eq + 1);
        const CommandSpec* spec = nullptr;
        for (const CommandSpec& s : command_specs())
            if (name == s.name) spec = &s;
        if (!spec) return fail("unknown command \"" + name + "\"");
        int v = 0;
        switch (spec->value) {
        case CommandValue::Unsigned:
            // to_int() accepts signs, so they are refused here first; otherwise "vol=+5" would
            // pass as 5.
            if (!text.empty() && (text[0] == '+' || text[0] == '-'))
                return fail(name + " takes a value without a sign");
            if (!number(text, name.c_str(), spec->lo, spec->hi, v)) return false;
            break;
        case CommandValue::Signed:
            if (!number(text, name.c_str(), spec->lo, spec->hi, v)) return false;
            break;
        // Two hex digits span the whole byte, so lo and hi of the table are not consulted here,
        // nor are they for waveforms below.
        case CommandValue::Hex2:
            if (!to_hex2(text, v)) return fail(name + "=" + text + ": two hex digits, as in a tracker");
            break;
        case CommandValue::Wave:
            if (!parse_wave(text, v))
                return fail(name + " is sine, square, rampdown or rampup, with +keep to keep the position");
            break;
        }
        switch (spec->place) {
        // 0 is a real value for several of these fields, so "not given" is -1 and the test for a
        // repetition is >= 0.
        case CommandPlace::Delay:
            if (r.delay >= 0) return fail("delay given twice");
            r.delay = v;
            break;
        case CommandPlace::Glide:
            if (r.glide >= 0) return fail("glide given twice");
            r.glide = v;
            break;
        case CommandPlace::Off:
            if (r.off >= 0) return fail("off given twice");
            r.off = v;
            break;
        case CommandPlace::Accent:
            if (r.accent >= 0) return fail("acc given twice");
            r.accent = v;
            break;
        // These may repeat and keep their written order. A signed value is stored as its two's
        // complement byte: "vslide=-3" becomes 253, while an unsigned 200 comes out as 200 again.
        case CommandPlace::AfterNote: r.commands.push_back({spec->command, uint8_t(int8_t(v))}); break;
        }
        return true;
    }

    // The order of words is row, note, optional instrument, commands. "16 C-4 lead glide=20
    // vol=32" sets row 16, the note, instrument "lead" and the glide field, and puts only vol into
    // the command list.
    bool track_line(const std::vector<std::string>& w) {
        Track& t = out_.tracks.back();
        TrackRow r;
        r.origin = origin_;
        int row;
        // Rows count from 0, so a track of 64 rows accepts 0..63.
        if (!number(w[0], "row", 0, int(t.rows) - 1, row)) return false;
        r.row = uint32_t(row);
        // Comparing with the last cell is enough to keep the cells strictly ascending; an equal
        // row is refused, so a row has at most one cell.
        if (!t.cells.empty() && t.cells.back().row >= r.row)
            return fail("row " + w[0] + " after row " + std::to_string(t.cells.back().row) +
                        ": rows must rise");
        if (w.size() < 2) return fail("a row needs a note: C-4, === (key off) or ... (none)");
        const std::string& n = w[1];
        if (n == "===") {
            r.key_off = true;
        } else if (n != "...") {
            // A result of 0 stands for text that is not a note, which is why "..." must be sorted
            // out before this call.
            r.note = parse_note(n);
            if (r.note == 0) return fail("\"" + n + "\" is not a note (C-4, C#4, ..., === or ...)");
        }
        size_t i = 2;
        // The first word after the note is the instrument if it has no '='; ".." says explicitly
        // that there is none. The name is not looked up here, so the instrument may be defined
        // later.
        if (i < w.size() && w[i].find('=') == std::string::npos) {
            if (w[i] != "..") r.instrument = w[i];
            ++i;
        }
        for (; i < w.size(); ++i) {
            if (w[i].find('=') == std::string::npos)
                return fail("\"" + w[i] +
                            "\" is not a command (NAME=VALUE); the instrument comes right after the note");
            if (!command(w[i], r)) return false;
        }
        // The cell joins the track only after its whole line was accepted; r must not be used
        // after the move.
        t.cells.push_back(std::move(r));
        return true;
    }

    // ---- pattern ---------------------------------------------------------

    bool start_pattern(const std::vector<std::string>& w) {
        if (w.size() < 2 || w.size() > 3) return fail("pattern NUMBER [ROWS]");
        PatternDef p;
        int n;
        if (!number(w[1], "pattern number", 0, 255, n)) return false;
        p.number = uint32_t(n);
        if (w.size() == 3) {
            int rows;
            if (!number(w[2], "pattern rows", 1, 256, rows)) return false;
            p.rows = uint32_t(rows);
        }
        // A linear search over the patterns of all sources read so far, so a number cannot be
        // reused in another text.
        for (const PatternDef& o : out_.patterns)
            if (o.number == p.number)
                return fail("pattern " + w[1] + " defined again (first at " + o.origin.where() + ")");
        p.origin = origin_;
        out_.patterns.push_back(p);
        block_ = Block::Pattern;
        return true;
    }

    // Reads a track name and then any number of marked modifiers in any order, without blanks.
    // "bass-12*4>2:lead" gives track bass, transpose -12, repeat 4, shift 2 and instrument lead;
    // what is not written keeps the defaults of TrackRef.
    bool reference(const std::string& token, TrackRef& ref) {
        auto name_end = [&token](size_t i) {
            while (i < token.size() &&
                   (std::isalnum(uint8_t(token[i])) || token[i] == '_' || token[i] == '.'))
                ++i;
            return i;
        };
        size_t i = name_end(0);
        ref.name = token.substr(0, i);
        if (!valid_name(ref.name)) return fail("\"" + token + "\" does not start with a track name");
        // The position of a mark in this string is its index into seen, so the array must have as
        // many entries as the string has marks.
        const std::string marks = "+*>~%@:";
        bool seen[7] = {};
        while (i < token.size()) {
            char m = token[i++];
            // '-' shares the slot of '+', so "bass+3-1" is refused as a second transposition.
            size_t kind = marks.find(m == '-' ? '+' : m);
            if (kind == std::string::npos)
                return fail("\"" + token + "\": " + std::string(1, m) +
                            " is not +T, -T, *R, >S, ~D, %V, @P or :INSTRUMENT");
            if (seen[kind]) return fail("\"" + token + "\": " + std::string(1, m) + " given twice");
            seen[kind] = true;
            // The only modifier followed by a name. It ends at the first character a name cannot
            // hold, so further modifiers may follow it, as in "bass:lead*2".
            if (m == ':') {
                size_t end = name_end(i);
                ref.instrument = token.substr(i, end - i);
                if (!valid_name(ref.instrument))
                    return fail("\"" + token + "\": an instrument name must follow :");
                i = end;
                continue;
            }
            size_t start = i;
            while (i < token.size() && std::isdigit(uint8_t(token[i]))) ++i;
            int v;
            // Only digits were collected, so v cannot be negative and the cases below need just an
            // upper limit, except for the repeat count, where 0 is refused. A number too large for
            // int fails here.
            if (start == i || !to_int(token.substr(start, i - start), v))
                return fail("\"" + token + "\": a number must follow " + std::string(1, m));
            switch (m) {
            case '+':
            case '-':
                if (v > 96) return fail("transposition beyond 96 semitones");
                ref.transpose = m == '-' ? -v : v;
                break;
            case '*':
                if (v < 1 || v > 256) return fail("repeat count outside 1..256");
                ref.repeat = v;
                break;
            case '>':
                if (v > 255) return fail("a shift beyond 255 rows");
                ref.shift = v;
                break;
            case '~':
                if (v > 15) return fail("a delay of more than 15 ticks");
                ref.delay = v;
                break;
            case '%':
                if (v > 400) return fail("a volume beyond 400 %");
                ref.volume = v;
                break;
            default:  // '@'
                if (v > 255) return fail("panning outside 0..255");
                ref.panning = v;
                break;
            }
        }
        ref.origin = origin_;
        return true;
    }

    // "3 kick*4 | hat" gives channel 3 two layers, the first with one reference and the second
    // with another. Track names are not looked up here, so a pattern may stand before its tracks,
    // even in an earlier text.
    bool pattern_line(const std::vector<std::string>& w) {
        PatternDef& p = out_.patterns.back();
        PatternChannel c;
        int ch;
        // The limit is the highest channel a song can have, not the number this song sets, as the
        // song block may come later.
        if (!number(w[0], "channel", 0, 31, ch)) return false;
        c.channel = uint32_t(ch);
        for (const PatternChannel& o : p.channels)
            if (o.channel == c.channel)
                return fail("channel " + w[0] + " given twice in pattern " + std::to_string(p.number));
        if (w.size() < 2) return fail("a channel line names the tracks it plays");
        // The first layer is created up front so that back() is valid for the first word.
        c.layers.emplace_back();
        for (size_t i = 1; i < w.size(); ++i) {
            if (w[i] == "|") {
                // Refuses a '|' at the start of the list and two in a row; the same check after
                // the loop catches one at the end.
                if (c.layers.back().empty()) return fail("a layer without tracks");
                c.layers.emplace_back();
                continue;
            }
            TrackRef r;
            if (!reference(w[i], r)) return false;
            c.layers.back().push_back(r);
        }
        if (c.layers.back().empty()) return fail("a layer without tracks");
        c.origin = origin_;
        p.channels.push_back(std::move(c));
        return true;
    }

    SongSource& out_;
    Block block_ = Block::None;
    bool song_seen_ = false;
    // Position of the line being parsed, set by run() before each line and copied into the objects
    // that line creates.
    Origin origin_;
    std::string error_;
};

}  // namespace

// Resets the result first, so nothing from an earlier parse remains in it, and also restores the
// default settings.
bool parse_song_text(const std::vector<SourceText>& sources, SongSource& out, std::string& error) {
    out = SongSource{};
    Parser parser(out);
    return parser.run(sources, error);
}

// The parsed form lives only for this call. Its origins point into sources, which stays alive
// throughout, so the assembly can still name files and lines in its messages.
bool compile_song(const std::vector<SourceText>& sources, Song& song, std::string& error) {
    SongSource source;
    if (!parse_song_text(sources, source, error)) return false;
    return assemble_song(source, song, error);
}

// Runs the whole chain from text to module bytes; the first step that fails ends it and leaves its
// message in error.
bool build_module(const std::vector<SourceText>& sources, std::vector<uint8_t>& module, std::string& error) {
    Song song;
    if (!compile_song(sources, song, error)) return false;
    return song_write(song, module, error);
}

}  // namespace authoring
