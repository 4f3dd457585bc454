// pagebuild: encodes the text pages from plain text into the byte stream the
// intro lays out: 0x01 ends a line, 0x02 a page, 0x00 the last page; spaces
// and the font's characters stand for themselves.
//
// The text: every line is one line of a page (blank lines too); a line that
// holds only "~" ends a page; a line starting with ';' is a comment. The
// builder measures every line with the font's widths (a space is 3 pixels,
// a character its glyph's width + 1) and refuses a line wider than the 155
// pixels left of the pages' right edge, a page of more than 21 lines (the
// last one would run past the bottom of the 3D view), a character the font
// has no glyph for, and a stream whose length is not the one asked for.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/files.h"

namespace {

constexpr int MAX_LINE_WIDTH = 155;  // the pen starts at column 155 − width
constexpr int MAX_PAGE_LINES = 21;   // rows 48 + 8 × 21 − 1 = 215 stay inside rows 20..219
constexpr int SPACE_ADVANCE = 3;
constexpr uint8_t LINE_END = 0x01, PAGE_END = 0x02, TEXT_END = 0x00;

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl("pagebuild", "Encodes the text pages and checks that they fit the page layout.");
    std::string input, output, order_path, glyphs_path;
    uint64_t bytes_wanted = 520;
    cl.argument("input", input, "page text");
    cl.argument("output", output, "byte stream to write (with its final zero)");
    cl.text("--font-order", order_path,
            "the font's characters in glyph order, from fontbuild --order (required)", "FILE");
    cl.text("--font-glyphs", glyphs_path, "the font's glyph table, from fontbuild (required)", "FILE");
    cl.whole("--bytes", bytes_wanted, 0, cli::MAX_INPUT_BYTES,
             "length the stream must have, without its final zero (default 520)");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;
    if (order_path.empty()) return cl.refuse("no --font-order given (the font's characters in glyph order)");
    if (glyphs_path.empty()) return cl.refuse("no --font-glyphs given (the font's glyph table)");

    std::vector<uint8_t> order, glyphs, text;
    std::string error;
    if (!cli::read_file(order_path, order, error) || !cli::read_file(glyphs_path, glyphs, error) ||
        !cli::read_file(input, text, error)) {
        return cli::fail(cl.program(), error);
    }
    if (order.empty() || glyphs.size() != order.size() * 3) {
        return cli::fail(cl.program(), order_path + " and " + glyphs_path + " do not describe one font (" +
                                           std::to_string(order.size()) + " characters, " +
                                           std::to_string(glyphs.size()) + " table bytes)");
    }
    int advance[256] = {};  // 0: no glyph
    for (size_t i = 0; i < order.size(); ++i) advance[order[i]] = glyphs[3 * i + 2] + 1;

    std::istringstream in(std::string(text.begin(), text.end()));
    std::vector<uint8_t> out;
    std::string line;
    int number = 0, page = 1, page_lines = 0;
    auto fail = [&](const std::string& what) {
        return cli::fail(cl.program(), input + ":" + std::to_string(number) + ": page " +
                                           std::to_string(page) + ", line " + std::to_string(page_lines) +
                                           ": " + what);
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == ';') continue;
        if (line == "~") {
            if (page_lines == 0) return fail("empty page");
            out.push_back(PAGE_END);
            ++page;
            page_lines = 0;
            continue;
        }
        ++page_lines;
        if (page_lines > MAX_PAGE_LINES) {
            return fail("more than " + std::to_string(MAX_PAGE_LINES) + " lines on a page");
        }
        int width = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            uint8_t c = static_cast<uint8_t>(line[i]);
            if (c == ' ') {
                width += SPACE_ADVANCE;
            } else if (advance[c]) {
                width += advance[c];
            } else {
                char shown[8];
                if (c >= 0x21 && c < 0x7F) {
                    std::snprintf(shown, sizeof shown, "\"%c\"", c);
                } else {
                    std::snprintf(shown, sizeof shown, "0x%02X", c);
                }
                return fail("column " + std::to_string(i + 1) + ": the font has no glyph for " + shown);
            }
            out.push_back(c);
        }
        if (width > MAX_LINE_WIDTH) {
            return fail(std::to_string(width) + " pixels wide; a line has at most " +
                        std::to_string(MAX_LINE_WIDTH));
        }
        out.push_back(LINE_END);
    }
    if (page_lines == 0) return fail("empty page at the end of the text");
    if (out.size() != bytes_wanted) {
        char difference[24];
        std::snprintf(difference, sizeof difference, "%+lld",
                      static_cast<long long>(out.size()) - static_cast<long long>(bytes_wanted));
        return cli::fail(cl.program(), input + ": " + std::to_string(out.size()) + " bytes, not " +
                                           std::to_string(bytes_wanted) + " (" + difference + ")");
    }
    out.push_back(TEXT_END);
    if (!cli::write_file(output, out, error)) return cli::fail(cl.program(), error);
    return cli::EXIT_OK;
}
