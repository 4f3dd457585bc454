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
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int MAX_LINE_WIDTH = 155;   // the pen starts at column 155 − width
constexpr int MAX_PAGE_LINES = 21;    // rows 48 + 8 × 21 − 1 = 215 stay inside rows 20..219
constexpr int SPACE_ADVANCE = 3;
constexpr uint8_t LINE_END = 0x01, PAGE_END = 0x02, TEXT_END = 0x00;

std::vector<uint8_t> read_file(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Encodes the text pages and checks that they fit the page layout."};
    std::string input, output, order_path, glyphs_path;
    size_t bytes_wanted = 520;
    app.add_option("input", input, "page text")->required()->check(CLI::ExistingFile);
    app.add_option("output", output, "byte stream to write (with its final zero)")->required();
    app.add_option("--font-order", order_path, "the font's characters in glyph order (from fontbuild --order)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--font-glyphs", glyphs_path, "the font's glyph table (from fontbuild)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--bytes", bytes_wanted, "length the stream must have, without its final zero")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    bool ok_order = false, ok_glyphs = false;
    std::vector<uint8_t> order = read_file(order_path, ok_order);
    std::vector<uint8_t> glyphs = read_file(glyphs_path, ok_glyphs);
    if (!ok_order || !ok_glyphs || order.empty() || glyphs.size() != order.size() * 3) {
        std::fprintf(stderr, "pagebuild: %s and %s do not describe one font (%zu characters, %zu table bytes)\n",
                     order_path.c_str(), glyphs_path.c_str(), order.size(), glyphs.size());
        return 1;
    }
    int advance[256] = {};  // 0: no glyph
    for (size_t i = 0; i < order.size(); ++i) advance[order[i]] = glyphs[3 * i + 2] + 1;

    std::ifstream in(input, std::ios::binary);
    std::vector<uint8_t> out;
    std::string line;
    int number = 0, page = 1, page_lines = 0;
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "pagebuild: %s:%d: page %d, line %d: %s\n", input.c_str(), number, page,
                     page_lines, what.c_str());
        return 1;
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
        std::fprintf(stderr, "pagebuild: %s: %zu bytes, not %zu (%+lld)\n", input.c_str(), out.size(),
                     bytes_wanted, static_cast<long long>(out.size()) - static_cast<long long>(bytes_wanted));
        return 1;
    }
    out.push_back(TEXT_END);

    std::ofstream file(output, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!file) {
        std::fprintf(stderr, "pagebuild: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
