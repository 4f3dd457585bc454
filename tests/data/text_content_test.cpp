// The embedded texts: both fonts (glyph order, widths, layout in the image,
// the overlay's row 8), the four text pages, the start-up banner and the
// closing screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "display/font_glyph.h"
#include "display/stats_overlay.h"
#include "intro/text_pages.h"

namespace {

using display::font_glyph;
using display::FontGlyph;

// A missing file reads as empty, so the comparison with the font order fails instead of throwing.
std::vector<uint8_t> read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One width shared by each character in `glyphs`.
struct WidthRule {
    int width;
    std::string glyphs;
};

// What one font should look like, next to the embedded data it is checked against. A character's
// position in `order` is also the index of its record in `glyphs`.
struct FontCase {
    const char* name;
    std::string_view order;
    std::span<const uint8_t> image, glyphs;
    // `height` is the rows of one glyph, `image_rows` those of the whole image. Bands are parted
    // by a blank row, so two bands of 8 rows make 17.
    int height, image_rows;
    // Holds for characters that no entry of `widths` lists.
    int default_width;
    std::vector<WidthRule> widths;
    // The number of glyphs in each band from the top; they must add up to the length of `order`,
    // as 45 + 36 = 81 does.
    std::vector<int> band_sizes;
};

// `name` is more than a label: the order test builds a file name from it, such as pages_order.bin.
std::vector<FontCase> fonts() {
    return {
        {"pages",
         intro::FONT_ORDER,
         data::PAGE_FONT,
         data::PAGE_FONT_GLYPHS,
         8,
         17,
         6,
         {{1, "I.!:"}, {2, ",'()[]il1"}, {3, "\"=+-t"}, {4, "?"}, {5, "*&e"}},
         {45, 36}},
        {"overlay",
         display::OVERLAY_FONT_ORDER,
         data::OVERLAY_FONT,
         data::OVERLAY_FONT_GLYPHS,
         9,
         9,
         3,
         {{1, "il.,:!"}, {2, "cfjrst()1-"}, {4, "+*="}, {5, "mw"}},
         {54}},
    };
}

// The first rule that lists the character decides. In the overlay font "m" gives 5, while "a" is
// in no rule and gives the default 3.
int width_wanted(const FontCase& f, char c) {
    for (const WidthRule& r : f.widths) {
        if (r.glyphs.find(c) != std::string::npos) return r.width;
    }
    return f.default_width;
}

TEST(Fonts, OrderAndSizes) {
    for (const FontCase& f : fonts()) {
        SCOPED_TRACE(f.name);
        // The image is 320 pixels wide with one byte a pixel, so the page font takes 320 * 17 =
        // 5440 bytes.
        EXPECT_EQ(f.image.size(), size_t(320 * f.image_rows));
        EXPECT_EQ(f.glyphs.size(), f.order.size() * 3);
        // The order in the program and the order fontbuild wrote must agree, or text would be
        // drawn with the wrong glyphs.
        std::vector<uint8_t> built =
            read(std::filesystem::path(INTRO_BINARY_DIR) / "data" / (std::string(f.name) + "_order.bin"));
        EXPECT_EQ(std::string(built.begin(), built.end()), std::string(f.order));
    }
    EXPECT_EQ(intro::FONT_ORDER.size(), 81u);
    EXPECT_EQ(display::OVERLAY_FONT_ORDER.size(), 54u);
    // The code page 437 bytes of å, ä and ö.
    EXPECT_EQ(display::OVERLAY_FONT_ORDER.substr(26, 3), "\x86\x84\x94");
}

TEST(Fonts, EveryGlyphHasItsWidth) {
    for (const FontCase& f : fonts()) {
        for (size_t i = 0; i < f.order.size(); ++i) {
            EXPECT_EQ(font_glyph(f.glyphs, uint32_t(i)).width, width_wanted(f, f.order[i]))
                << f.name << " glyph " << f.order[i];
        }
    }
}

TEST(Fonts, GlyphsLieSideBySideInTheirBandsAndNothingElseIsInked) {
    for (const FontCase& f : fonts()) {
        SCOPED_TRACE(f.name);
        // One flag per image pixel, set for the whole box of every glyph; what stays unset must be
        // blank.
        std::vector<bool> covered(f.image.size(), false);
        size_t index = 0;
        for (size_t band = 0; band < f.band_sizes.size(); ++band) {
            int column = 0;
            for (int k = 0; k < f.band_sizes[band]; ++k, ++index) {
                FontGlyph g = font_glyph(f.glyphs, uint32_t(index));
                // Bands start `height` + 1 rows apart, so the page font's second band begins at 9
                // * 320 = 2880.
                EXPECT_EQ(g.offset, band * (f.height + 1) * 320 + column) << "glyph " << f.order[index];
                int ink = 0;
                for (int r = 0; r < f.height; ++r) {
                    for (int c = 0; c < g.width; ++c) {
                        covered[g.offset + r * 320 + c] = true;
                        ink += f.image[g.offset + r * 320 + c];
                    }
                }
                // A glyph without ink would draw nothing yet pass the checks of offset and width.
                EXPECT_GT(ink, 0) << "glyph " << f.order[index] << " is empty";
                column += g.width + 1;
            }
            if (f.band_sizes.size() == 1) {  // the last glyph ends in column 199
                // `column` already stands past the gap after the last glyph, two beyond its last
                // column. The overlay's 54 widths add up to 147; with 54 gaps `column` is 201, and
                // 201 - 2 = 199.
                EXPECT_EQ(column - 2, 199);
            }
        }
        // The band sizes must account for the whole order, or some glyphs would go unchecked.
        EXPECT_EQ(index, f.order.size());
        for (size_t p = 0; p < f.image.size(); ++p) {
            // Pixels are 0 or 1. The assertions stop at the first bad one, which spares a message
            // for each of thousands.
            ASSERT_LE(f.image[p], 1) << p;
            if (!covered[p]) {
                ASSERT_EQ(f.image[p], 0) << "ink outside the glyphs at " << p % 320 << ", " << p / 320;
            }
        }
    }
}

TEST(Fonts, TheLastOverlayLineInksRow8OnlyWithTheFirstColumnOfP) {
    // Row 8 is the lowest of the glyph's nine rows, returned as one character per column, "#" for
    // ink.
    auto row8 = [](char c) {
        int32_t i = display::find_glyph(display::OVERLAY_FONT_ORDER, uint8_t(c));
        FontGlyph g = font_glyph(data::OVERLAY_FONT_GLYPHS, uint32_t(i));
        std::string ink;
        for (int col = 0; col < g.width; ++col)
            ink += data::OVERLAY_FONT[g.offset + 8 * 320 + col] ? '#' : '.';
        return ink;
    };
    EXPECT_EQ(row8('p'), "#..");
    for (char c : std::string("+fs.0123456789")) EXPECT_EQ(row8(c).find('#'), std::string::npos) << c;
}

// The pages as lists of lines (text between line ends), page by page.
std::vector<std::vector<std::string>> pages() {
    // Starts with one page already open, because a page end only separates pages: four pages have
    // three of them.
    std::vector<std::vector<std::string>> out(1);
    std::string line;
    // Stops before the final zero. Writing it as i + 1 < size also keeps an empty text from
    // wrapping below zero.
    for (size_t i = 0; i + 1 < data::PAGE_TEXT.size(); ++i) {
        uint8_t c = data::PAGE_TEXT[i];
        if (c == intro::LINE_END) {
            out.back().push_back(line);
            line.clear();
        } else if (c == intro::PAGE_END) {
            // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that
            // returns a value.
            EXPECT_TRUE(line.empty()) << "text after the last line end of page " << out.size();
            out.emplace_back();
        } else {
            line += char(c);
        }
    }
    // Text left over here would be missing from the result, so it is reported.
    EXPECT_TRUE(line.empty()) << "text after the last line end of the last page";
    return out;
}

TEST(PageText, FiveHundredTwentyBytesOfFourPagesAndTheFinalZero) {
    ASSERT_EQ(data::PAGE_TEXT.size(), 521u);
    EXPECT_EQ(data::PAGE_TEXT.back(), intro::PAGE_TEXT_END);
    for (size_t i = 0; i + 1 < data::PAGE_TEXT.size(); ++i) {
        uint8_t c = data::PAGE_TEXT[i];
        // A space is allowed by name: it cannot be in the font, where every glyph must have ink.
        bool known = c == ' ' || c == intro::LINE_END || c == intro::PAGE_END ||
                     intro::FONT_ORDER.find(char(c)) != std::string_view::npos;
        ASSERT_TRUE(known) << "byte " << i << " is " << int(c);
        // Every page ends with its last line end.
        if (c == intro::PAGE_END) {
            EXPECT_EQ(data::PAGE_TEXT[i - 1], intro::LINE_END) << i;
        }
    }
    // The last page is closed by the final zero and not by a page end, so the loop above does not
    // check its line end.
    EXPECT_EQ(data::PAGE_TEXT[519], intro::LINE_END);
    std::vector<std::vector<std::string>> p = pages();
    ASSERT_EQ(p.size(), 4u);
    // Empty lines count too. The 38 line ends and three page ends leave 479 of the 520 bytes for
    // characters and spaces.
    const size_t line_ends[] = {9, 11, 7, 11};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(p[k].size(), line_ends[k]) << "page " << k + 1;
}

TEST(PageText, PagesAreFramedByHyphensAndFitThePage) {
    const std::string frame(25, '-');
    std::vector<std::vector<std::string>> p = pages();
    for (size_t k = 0; k < p.size(); ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        const std::vector<std::string>& lines = p[k];
        // Keeps the access to lines[0] valid.
        ASSERT_GE(lines.size(), 3u);
        if (k > 0) {
            EXPECT_EQ(lines[0], "");
        }
        // Empty lines above and below the frame are skipped, so the frame is the first and the
        // last line with text.
        auto first =
            std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty(); });
        auto last =
            std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) { return !l.empty(); });
        EXPECT_EQ(*first, frame);
        EXPECT_EQ(*last, frame);
        // Exactly two, so the top and the bottom are separate lines and no third one divides the
        // page.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), frame), 2);
        EXPECT_LE(lines.size(), 21u);
        for (const std::string& l : lines) {
            std::vector<uint8_t> b(l.begin(), l.end());
            // The limit pagebuild's tests show as well: 22 "W" at 7 pixels are 154 and fit, 23 are
            // 161 and do not.
            EXPECT_LE(intro::page_line_width(b, 0), 155) << l;
        }
    }
}

// A console text split at its CR LF pairs; the "$" at the end is not part of it.
std::vector<std::string> console_lines(std::span<const uint8_t> text) {
    // The text must not be empty, since its last byte is dropped unseen; the caller checks that it
    // is "$".
    std::string s(text.begin(), text.end() - 1);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = s.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(s.substr(start, at - start));
    }
    // What follows the last pair is a line too, even when empty, so n pairs give n + 1 lines:
    // "ab", CR LF, CR LF splits into "ab", "" and "".
    lines.push_back(s.substr(start));
    return lines;
}

TEST(ConsoleScreens, SizesLinesAndColumns) {
    const struct {
        const char* name;
        std::span<const uint8_t> text;
        size_t bytes, lines;
    } screens[] = {
        {"banner", data::STARTUP_BANNER, 2129, 40},
        {"closing", data::CLOSING_SCREEN, 1029, 15},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.text.size(), s.bytes);
        EXPECT_EQ(s.text.back(), '$');
        // DOS prints a string up to its first "$", so another one inside would cut the screen
        // short.
        EXPECT_EQ(std::count(s.text.begin(), s.text.end(), '$'), 1);
        std::vector<std::string> lines = console_lines(s.text);
        EXPECT_EQ(lines.size(), s.lines);
        // The text ends with CR LF, which leaves the cursor at the start of a line.
        EXPECT_EQ(lines.back(), "");
        // No line reaches past the banner's rules, 76 columns from column 0.
        for (const std::string& l : lines) {
            EXPECT_LE(l.size(), 76u) << l;
            // A CR or LF outside a pair stays in its line and is caught here. The unsigned type
            // keeps codes from 0x80 up from turning negative and failing.
            for (unsigned char c : l) ASSERT_GE(c, 0x20) << "a control byte in: " << l;
        }
    }
}

TEST(ConsoleScreens, TheBannerDrawsWithShadesAndBlocksTheClosingScreenIsAscii) {
    std::set<uint8_t> high;
    for (uint8_t c : data::STARTUP_BANNER) {
        if (c >= 0x80) high.insert(c);
    }
    // Compared as a whole set, so both a stray code and one no longer used fail.
    EXPECT_EQ(high, (std::set<uint8_t>{0xB0, 0xB1, 0xB2, 0xC4, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF}));
    // The last lines are empty: the sound start-up's messages follow.
    std::vector<std::string> lines = console_lines(data::STARTUP_BANNER);
    EXPECT_EQ(lines[38], "");
    for (uint8_t c : data::CLOSING_SCREEN) {
        // The closing "$" is 0x24 and falls in the printable range.
        EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n') << int(c);
    }
}

}  // namespace
