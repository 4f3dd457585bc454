// fontbuild: turns a bitmap font drawn as text art into the program's font
// image (one byte per pixel, 1 = ink) and its glyph table (three bytes per
// glyph: little-endian offset row × width + column of the glyph's top-left
// pixel, then its width), plus the glyphs' characters in order (code page 437).
//
// Lines of the art (a line starting with ';' is a comment, blank lines are
// ignored):
//   height N          rows of every glyph (first, once)
//   image W H         size of the font image in pixels (once)
//   band              starts a band of glyphs: the first band lies at row 0,
//                     each further one N + 1 rows below the previous
//   glyph C           starts the glyph of character C (one UTF-8 character,
//                     written to the image in code page 437)
//   ##..#             a row of the glyph: '#' ink, '.' paper; N rows, all as
//                     wide as the glyph
// Within a band the first glyph starts at column 0 and every further glyph
// one column after the end of the previous one.
#include <charconv>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/files.h"
#include "platform/cp437.h"
#include "platform/little_endian.h"

namespace {

struct Glyph {
    uint8_t code;
    int line;  // where its "glyph" line is
    std::vector<std::string> rows;
};

struct Font {
    int height = 0;
    int width = 0, rows = 0;  // image size
    std::vector<std::vector<Glyph>> bands;
};

// The code page 437 byte of one UTF-8 character, or -1.
int cp437_of(const std::string& s) {
    if (s.size() == 1) {
        unsigned char c = static_cast<unsigned char>(s[0]);
        return c > 0x20 && c < 0x7F ? c : -1;
    }
    char32_t cp = 0;
    unsigned char lead = static_cast<unsigned char>(s[0]);
    size_t extra = (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 0;
    if (extra == 0 || s.size() != extra + 1) return -1;
    cp = lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char d = static_cast<unsigned char>(s[k]);
        if ((d >> 6) != 2) return -1;
        cp = (cp << 6) | (d & 0x3F);
    }
    for (int i = 0; i < 128; ++i) {
        if (platform::CP437_HIGH[i] == cp) return 0x80 + i;
    }
    return -1;
}

// A whole number that fills the whole of `s`.
bool parse_int(std::string_view s, int& v) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

bool is_row(const std::string& s) { return !s.empty() && s.find_first_not_of("#.") == std::string::npos; }

// Where the art is wrong: the line and what.
struct Fault {
    int line = 0;
    std::string what;
};

bool fault(Fault& f, int line, const std::string& what) {
    f = {line, what};
    return false;
}

std::string glyph_too_short(const Font& font) {
    return "glyph has fewer than " + std::to_string(font.height) + " rows";
}

// A row of '#' and '.' for the last glyph.
bool add_row(Font& font, const std::string& line, int number, Fault& f) {
    if (font.bands.empty() || font.bands.back().empty()) return fault(f, number, "a row before any glyph");
    Glyph& g = font.bands.back().back();
    if (int(g.rows.size()) == font.height) {
        return fault(f, number, "glyph has more than " + std::to_string(font.height) + " rows");
    }
    if (!g.rows.empty() && line.size() != g.rows[0].size()) {
        return fault(f, number,
                     "row is " + std::to_string(line.size()) + " wide, the glyph's first row " +
                         std::to_string(g.rows[0].size()));
    }
    g.rows.push_back(line);
    return true;
}

// A line "height N", "image W H", "band" or "glyph C". `seen` maps each
// character drawn so far to the line of its glyph.
bool add_directive(Font& font, std::map<int, int>& seen, const std::string& line, int number, Fault& f) {
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "height") {
        if (font.height) return fault(f, number, "height given twice");
        if (!parse_int(rest, font.height) || font.height < 1 || font.height > 64) {
            return fault(f, number, "height wants 1..64 rows");
        }
    } else if (word == "image") {
        if (font.width) return fault(f, number, "image given twice");
        size_t gap = rest.find(' ');
        if (gap == std::string::npos || !parse_int(std::string_view(rest).substr(0, gap), font.width) ||
            !parse_int(std::string_view(rest).substr(gap + 1), font.rows) || font.width < 1 ||
            font.rows < 1 || int64_t(font.width) * font.rows > 65536) {
            return fault(f, number, "image wants a width and a height, at most 65,536 pixels");
        }
    } else if (word == "band") {
        if (!font.height || !font.width)
            return fault(f, number, "height and image come before the first band");
        if (!font.bands.empty() && font.bands.back().empty()) return fault(f, number, "empty band");
        font.bands.emplace_back();
    } else if (word == "glyph") {
        if (font.bands.empty()) return fault(f, number, "a glyph before the first band");
        int code = cp437_of(rest);
        if (code < 0) {
            return fault(f, number,
                         "glyph wants one printable character that code page 437 has, not \"" + rest + "\"");
        }
        if (auto it = seen.find(code); it != seen.end()) {
            return fault(f, number,
                         "glyph \"" + rest + "\" drawn before, at line " + std::to_string(it->second));
        }
        if (!font.bands.back().empty() && int(font.bands.back().back().rows.size()) != font.height) {
            return fault(f, font.bands.back().back().line, glyph_too_short(font));
        }
        seen[code] = number;
        font.bands.back().push_back({uint8_t(code), number, {}});
    } else {
        return fault(f, number, "a line is height, image, band, glyph or a row of '#' and '.'");
    }
    return true;
}

// The art, line by line, into bands of glyphs.
bool parse_font(const std::string& art, Font& font, Fault& f) {
    std::istringstream in(art);
    std::map<int, int> seen;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (!(is_row(line) ? add_row(font, line, number, f) : add_directive(font, seen, line, number, f)))
            return false;
    }
    if (font.bands.empty() || font.bands.back().empty()) return fault(f, number, "no glyphs");
    if (int(font.bands.back().back().rows.size()) != font.height) {
        return fault(f, font.bands.back().back().line, glyph_too_short(font));
    }
    return true;
}

struct Built {
    std::vector<uint8_t> image, glyphs, order;
};

// The glyphs drawn into the image band by band, with their table entries.
bool lay_out(const Font& font, Built& out, Fault& f) {
    out.image.assign(size_t(font.width) * font.rows, 0);
    for (size_t b = 0; b < font.bands.size(); ++b) {
        int top = int(b) * (font.height + 1);
        if (top + font.height > font.rows) {
            return fault(f, font.bands[b][0].line,
                         "band " + std::to_string(b) + " needs rows " + std::to_string(top) + ".." +
                             std::to_string(top + font.height - 1) + "; the image has " +
                             std::to_string(font.rows));
        }
        int column = 0;
        for (const Glyph& g : font.bands[b]) {
            int w = int(g.rows[0].size());
            if (w > 255) return fault(f, g.line, "glyph is wider than 255 columns");
            if (column + w > font.width) {
                return fault(f, g.line,
                             "glyph ends at column " + std::to_string(column + w - 1) + "; the image has " +
                                 std::to_string(font.width) + " columns");
            }
            uint32_t offset = uint32_t(top) * uint32_t(font.width) + uint32_t(column);
            if (offset > 0xFFFF) return fault(f, g.line, "glyph's offset does not fit 16 bits");
            for (int y = 0; y < font.height; ++y) {
                for (int x = 0; x < w; ++x)
                    out.image[offset + size_t(y) * font.width + x] = g.rows[y][x] == '#';
            }
            platform::append_u16(out.glyphs, uint16_t(offset));
            out.glyphs.push_back(uint8_t(w));
            out.order.push_back(g.code);
            column += w + 1;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl("fontbuild",
                        "Builds a font image and its glyph table from a font drawn as text art.");
    std::string input, image_out, glyphs_out, order_out;
    cl.argument("input", input, "font art");
    cl.argument("image", image_out, "font image to write, one byte per pixel");
    cl.argument("glyphs", glyphs_out, "glyph table to write, 3 bytes per glyph");
    cl.text("--order", order_out, "also write the glyphs' characters, in order, to this file", "FILE");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    std::vector<uint8_t> art;
    std::string error;
    if (!cli::read_file(input, art, error)) return cli::fail(cl.program(), error);
    Font font;
    Built built;
    Fault f;
    if (!parse_font(std::string(art.begin(), art.end()), font, f) || !lay_out(font, built, f)) {
        return cli::fail(cl.program(), input + ":" + std::to_string(f.line) + ": " + f.what);
    }
    std::vector<cli::FileBytes> files = {{image_out, built.image}, {glyphs_out, built.glyphs}};
    if (!order_out.empty()) files.push_back({order_out, built.order});
    if (!cli::write_files(files, error)) return cli::fail(cl.program(), error);
    return cli::EXIT_OK;
}
