// The VBE mode-list option: which modes the virtual adapter offers.
#include <cstdio>

#include "platform/host/host.h"

namespace platform::host {

// Turns the option text into a mode list, clearing the caller's list first. Whole-word presets are
// matched before anything else; other text is read as comma-separated items, each a size with
// optional colon suffixes. The first bad item ends the parse with a message and false, leaving the
// modes read before it in the list.
bool parse_vbe_modes(const std::string& text, std::vector<VbeModeSpec>& modes, bool& present,
                     std::string& error) {
    modes.clear();
    present = true;
    if (text == "all") {
        modes = default_vbe_modes();
        return true;
    }
    if (text == "none") {
        present = false;
        return true;
    }
    // Unlike "none", this keeps the adapter present, with no modes to offer.
    if (text == "empty") return true;
    if (text == "nolfb") {
        modes = default_vbe_modes();
        for (auto& m : modes) m.linear = false;
        return true;
    }
    if (text == "banked640") {
        modes = {{0x111, 640, 480, 16, false}};
        return true;
    }
    uint16_t next_number = 0x140;
    size_t start = 0;
    // The <= lets an empty item after a trailing comma, or an empty text, reach the size check and
    // be refused.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        start = end + 1;
        VbeModeSpec m{};
        m.linear = true;
        m.granularity_kib = 64;
        unsigned w = 0, h = 0, b = 0;
        int used = 0;
        // The side limits come before the product, so a picture must also fit in the adapter's
        // memory: 1600x1200x32 needs 7,680,000 bytes.
        if (std::sscanf(item.c_str(), "%ux%ux%u%n", &w, &h, &b, &used) != 3 ||
            (b != 16 && b != 24 && b != 32) || w == 0 || h == 0 || w > 1600 || h > 1200 ||
            uint64_t(w) * h * (b / 8) > VbeAdapter::MEMORY_BYTES) {
            error = "bad VBE mode \"" + item + "\" (want WxHxBITS with 16, 24 or 32 bits)";
            return false;
        }
        m.width = uint16_t(w);
        m.height = uint16_t(h);
        m.bits = uint8_t(b);
        // The number is used up even if a 0x suffix replaces it, so the second item defaults to
        // 0x141 either way.
        m.number = next_number++;
        std::string rest = item.substr(size_t(used));
        while (!rest.empty()) {
            if (rest[0] != ':') {
                error = "bad VBE mode suffix in \"" + item + "\"";
                return false;
            }
            // For ":banked:gran=4" next is 7, so opt is "banked" and rest becomes ":gran=4".
            size_t next = rest.find(':', 1);
            std::string opt = rest.substr(1, next == std::string::npos ? std::string::npos : next - 1);
            rest = next == std::string::npos ? "" : rest.substr(next);
            unsigned v = 0;
            if (opt == "banked") {
                m.linear = false;
            } else if (std::sscanf(opt.c_str(), "gran=%u", &v) == 1) {
                m.granularity_kib = uint16_t(v);  // 0 is allowed: the program must cope
            } else if (std::sscanf(opt.c_str(), "0x%x", &v) == 1 && v < 0x4000) {
                m.number = uint16_t(v);
            } else {
                error = "bad VBE mode option \"" + opt + "\" in \"" + item + "\"";
                return false;
            }
        }
        modes.push_back(m);
        if (end == text.size()) break;
    }
    return true;
}

}  // namespace platform::host
