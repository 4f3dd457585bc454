// The host's command line: virtual PC settings and run controls.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cli/command_line.h"
#include "platform/host/host.h"
#include "platform/keyboard.h"
#include "platform/machine/gus.h"

namespace platform::host {

namespace {

// Every scan value in the table below is nonzero, so scan_code_of can return 0 for a name it does
// not find. A key may have two names ("escape" and "esc" are both 0x01).
struct KeyName {
    const char* name;
    uint8_t scan;
};

// Set-1 make codes of the main block, by the names scripts use.
constexpr KeyName KEY_NAMES[] = {
    {"escape", 0x01},     {"esc", 0x01},      {"1", 0x02},           {"2", 0x03},
    {"3", 0x04},          {"4", 0x05},        {"5", 0x06},           {"6", 0x07},
    {"7", 0x08},          {"8", 0x09},        {"9", 0x0A},           {"0", 0x0B},
    {"minus", 0x0C},      {"equals", 0x0D},   {"backspace", 0x0E},   {"tab", 0x0F},
    {"q", 0x10},          {"w", 0x11},        {"e", 0x12},           {"r", 0x13},
    {"t", 0x14},          {"y", 0x15},        {"u", 0x16},           {"i", 0x17},
    {"o", 0x18},          {"p", 0x19},        {"leftbracket", 0x1A}, {"rightbracket", 0x1B},
    {"enter", 0x1C},      {"ctrl", 0x1D},     {"a", 0x1E},           {"s", 0x1F},
    {"d", 0x20},          {"f", 0x21},        {"g", 0x22},           {"h", 0x23},
    {"j", 0x24},          {"k", 0x25},        {"l", 0x26},           {"semicolon", 0x27},
    {"apostrophe", 0x28}, {"grave", 0x29},    {"shift", 0x2A},       {"backslash", 0x2B},
    {"z", 0x2C},          {"x", 0x2D},        {"c", 0x2E},           {"v", 0x2F},
    {"b", 0x30},          {"n", 0x31},        {"m", 0x32},           {"comma", 0x33},
    {"period", 0x34},     {"slash", 0x35},    {"rshift", 0x36},      {"alt", 0x38},
    {"space", 0x39},      {"capslock", 0x3A}, {"f1", 0x3B},          {"f2", 0x3C},
    {"f3", 0x3D},         {"f4", 0x3E},       {"f5", 0x3F},          {"f6", 0x40},
    {"f7", 0x41},         {"f8", 0x42},       {"f9", 0x43},          {"f10", 0x44},
};

// How long a tap lasts: "space@1" presses at 1 s and releases at 1.2 s.
constexpr uint64_t TAP_NS = 200 * NS_PER_MS;
// Scripted times and --seconds: far beyond any run, and their nanoseconds
// (1e16) far inside the 64-bit clock.
constexpr double MAX_SCRIPT_SECONDS = 1e7;
constexpr uint32_t MAX_LOW_MEMORY_KIB = 632;
// In KiB like the line above, so the limit is 1 GiB.
constexpr uint32_t MAX_HIGH_MEMORY_KIB = 1u << 20;
// The PSP holds the tail's length in a byte and 127 bytes of text with the
// closing carriage return.
constexpr size_t MAX_COMMAND_TAIL = 126;

// Rounds to the nearest nanosecond instead of cutting off, so a decimal fraction that a double
// holds slightly too low does not lose one. The argument must already be within 0 to
// MAX_SCRIPT_SECONDS, because a negative or huge value has no meaningful result here.
uint64_t seconds_to_ns(double seconds) { return uint64_t(std::llround(seconds * 1e9)); }

// Seconds from 0 to MAX_SCRIPT_SECONDS, in decimal ("12.5", "3e1").
bool parse_time(const std::string& s, uint64_t& ns) {
    double v = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    // from_chars stops at the first character it cannot use, so ptr != end is what turns away
    // "12s". It also reads "nan" and "inf"; NaN would pass both range comparisons, hence the
    // isfinite test. On failure ns keeps its old value.
    if (s.empty() || ec != std::errc() || ptr != end || !std::isfinite(v) || v < 0 ||
        v > MAX_SCRIPT_SECONDS) {
        return false;
    }
    ns = seconds_to_ns(v);
    return true;
}

// The key names for --help, one name per key ("escape" and not "esc").
std::string key_names() {
    std::string names;
    for (const auto& k : KEY_NAMES) {
        // The string_view makes this a comparison of text; two const char pointers would compare
        // by address.
        if (std::string_view(k.name) == "esc") continue;
        names += names.empty() ? "" : " ";
        names += k.name;
    }
    return names + " (esc for escape)";
}

// The cards `--sound` names, at the resources their set-up programs choose
// by default: kind, base port, IRQ, DMA, high DMA, sample memory in KiB.
struct SoundSetting {
    const char* name;
    SoundCardSettings card;
};
// The names double as the choices of --sound, and both build_environment and parse_options look
// cards up by them, so a new row is enough to offer another setting. Values a row leaves out take
// their defaults from SoundCardSettings.
const SoundSetting SOUND_SETTINGS[] = {
    {"none", {SoundCardKind::None}},
    {"gus", {SoundCardKind::Gus, 0x240, 11, 1, 0, 1024}},
    {"interwave", {SoundCardKind::InterWave, 0x240, 11, 1, 0, 1024}},
    {"sb16", {SoundCardKind::Sb16, 0x220, 5, 1, 5}},
    {"sbpro", {SoundCardKind::SbPro, 0x220, 5, 1}},
    {"sb201", {SoundCardKind::Sb201, 0x220, 5, 1}},
    {"sb2", {SoundCardKind::Sb2, 0x220, 5, 1}},
    {"sb1", {SoundCardKind::Sb1, 0x220, 7, 1}},
};

// The card type of BLASTER's T field: 1 SB 1.x, 3 SB 2.0, 4 SB Pro, 6 SB16.
int blaster_type(SoundCardKind kind) {
    // None, Gus and InterWave have no BLASTER type and would give 0, but sound_card_environment
    // deals with them before it asks.
    switch (kind) {
    case SoundCardKind::Sb1: return 1;
    case SoundCardKind::Sb2:
    case SoundCardKind::Sb201: return 3;
    case SoundCardKind::SbPro: return 4;
    case SoundCardKind::Sb16: return 6;
    default: return 0;
    }
}

}  // namespace

// Finds the key without regard to case, so "Space" and "space" both give 0x39. An unknown or empty
// name gives 0.
uint8_t scan_code_of(const std::string& name) {
    std::string n = name;
    // The unsigned char parameter matters: tolower is undefined for the negative values that a
    // plain char can hold.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& k : KEY_NAMES) {
        if (n == k.name) return k.scan;
    }
    return 0;
}

bool parse_key_script(const std::string& text, std::vector<KeyEvent>& events, std::string& error) {
    events.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        // After the last item this lies one past the end of the text, which ends the loop. An
        // empty item between two commas has no '@' and is refused below.
        start = end + 1;
        size_t at = item.find('@');
        if (at == std::string::npos) {
            error = "bad key item \"" + item + "\" (want NAME@SECONDS, NAME@FROM-TO or NAME@FROM-)";
            return false;
        }
        std::string name = item.substr(0, at);
        uint8_t scan = scan_code_of(name);
        if (scan == 0) {
            error = "unknown key " + name;
            return false;
        }
        std::string when = item.substr(at + 1);
        size_t dash = when.find('-');
        uint64_t from = 0, to = 0;
        // The part before the dash, or all of it without one. A leading dash leaves an empty
        // string here, which parse_time refuses, so negative times do not get through.
        bool ok = parse_time(dash == std::string::npos ? when : when.substr(0, dash), from);
        if (dash == std::string::npos) {
            // If the time was bad, from is still 0 and this sum means nothing; the ok test below
            // drops the item before it is used.
            to = from + TAP_NS;
        } else if (dash + 1 == when.size()) {
            // The dash is the last character ("alt@5-"): the key stays down, and only a press is
            // recorded.
            to = NEVER;
        } else {
            // The release must come strictly later, so "a@5-5" is refused and a press always sorts
            // before its own release.
            ok = ok && parse_time(when.substr(dash + 1), to) && to > from;
        }
        if (!ok) {
            error = "bad time in \"" + item + "\" (want seconds from 0 to " +
                    std::to_string(uint64_t(MAX_SCRIPT_SECONDS)) + ", a release after its press)";
            return false;
        }
        // The last field is true just when no release event follows this press.
        events.push_back({from, scan, true, to == NEVER});
        if (to != NEVER) events.push_back({to, scan, false});
    }
    // With a final comma the loop ends before it would see the empty item after it, so that case
    // needs its own test.
    if (!text.empty() && text.back() == ',') {
        error = "bad key list \"" + text + "\": it ends with a comma";
        return false;
    }
    // Stable, so events at the same time keep the order of the script: in "a@1-2,a@2-3" the
    // release at 2 s stays ahead of the second press at 2 s.
    std::stable_sort(events.begin(), events.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.time_ns < b.time_ns; });
    return true;
}

// Gives the NAME=value strings that announce the card to DOS programs, or nothing for None. With
// the table's settings, gus becomes "ULTRASND=240,1,1,11,7" and sb16 becomes "BLASTER=A220 I5 D1
// H5 P330 T6".
std::vector<std::string> sound_card_environment(const SoundCardSettings& card) {
    char text[64];
    switch (card.kind) {
    case SoundCardKind::None: return {};
    case SoundCardKind::Gus:
    case SoundCardKind::InterWave: {
        // Port, playback and recording DMA, GF1 and MIDI IRQ. The program
        // reads only the port; recording shares the playback channel and
        // the MIDI interface keeps IRQ 7.
        std::snprintf(text, sizeof text, "ULTRASND=%X,%u,%u,%u,7", unsigned(card.base_port),
                      unsigned(card.dma), unsigned(card.dma), unsigned(card.irq));
        std::vector<std::string> env = {text};
        if (card.kind == SoundCardKind::InterWave) env.push_back("INTERWAVE=C:\\IWAVE.INI");
        return env;
    }
    default: {
        // n is the length so far, and each later field is written at text + n into the space left.
        // It must stay below the size of the buffer, since the unsigned subtraction would wrap
        // otherwise; the sb16 string takes 29 of the 64 bytes.
        int n = std::snprintf(text, sizeof text, "BLASTER=A%X I%u D%u", unsigned(card.base_port),
                              unsigned(card.irq), unsigned(card.dma));
        // A high DMA of 0 means the card has none, and the H field is left out.
        if (card.high_dma != 0) {
            n += std::snprintf(text + n, sizeof text - size_t(n), " H%u", unsigned(card.high_dma));
        }
        // The SB16's MPU-401 interface.
        if (card.kind == SoundCardKind::Sb16) n += std::snprintf(text + n, sizeof text - size_t(n), " P330");
        std::snprintf(text + n, sizeof text - size_t(n), " T%d", blaster_type(card.kind));
        return {text};
    }
    }
}

// Settles the sound card and builds the DOS environment from it. It reads o.sound and
// o.gus_dram_kib, so both must be final before the call. A sound name that is not in the table
// leaves settings.sound as it was.
void build_environment(Options& o) {
    for (const auto& s : SOUND_SETTINGS) {
        if (o.sound == s.name) o.settings.sound = s.card;
    }
    SoundCardKind kind = o.settings.sound.kind;
    // 0 stands for "not given" and keeps the 1024 KiB of the table. For a card of another kind the
    // value is ignored.
    if (o.gus_dram_kib != 0 && (kind == SoundCardKind::Gus || kind == SoundCardKind::InterWave)) {
        o.settings.sound.dram_kib = o.gus_dram_kib;
    }
    std::vector<std::string> env = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"};
    std::vector<std::string> card = sound_card_environment(o.settings.sound);
    env.insert(env.end(), card.begin(), card.end());
    // The host's own settings of these variables win.
    for (const char* name : {"BLASTER", "ULTRASND", "INTERWAVE"}) {
        // A variable that is set but empty still counts as set and replaces the card's. The host's
        // value is also added when the chosen card has no such variable, for example BLASTER
        // beside a GUS.
        const char* value = std::getenv(name);
        if (!value) continue;
        std::string prefix = std::string(name) + "=";
        // rfind with position 0 tests only the start of the string, and the '=' in the prefix
        // keeps longer names from matching. Erasing before adding leaves each of these variables
        // in the list once.
        std::erase_if(env, [&](const std::string& v) { return v.rfind(prefix, 0) == 0; });
        env.push_back(prefix + value);
    }
    o.settings.environment = env;
}

namespace {

// A whole number in `base` that fills the whole of `s`.
bool parse_unsigned(std::string_view s, unsigned& v, int base = 10) {
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return !s.empty() && ec == std::errc() && ptr == s.data() + s.size();
}

// "WxHxBITS": at most 1600x1200, and the picture in the adapter's memory.
bool parse_mode_size(std::string_view text, VbeModeSpec& m) {
    // For "640x480x16" x1 is 3 and x2 is 7, which cuts out 640, 480 and 16. The last piece runs to
    // the end of the text, so a third 'x' makes it fail as a number.
    size_t x1 = text.find('x'), x2 = x1 == std::string_view::npos ? x1 : text.find('x', x1 + 1);
    unsigned w = 0, h = 0, b = 0;
    if (x2 == std::string_view::npos || !parse_unsigned(text.substr(0, x1), w) ||
        !parse_unsigned(text.substr(x1 + 1, x2 - x1 - 1), h) || !parse_unsigned(text.substr(x2 + 1), b)) {
        return false;
    }
    // Width and height alone do not decide: 1600x1200 takes 3,840,000 bytes at 16 bits, which fits
    // in 4 MiB, but 5,760,000 at 24 bits, which does not.
    if ((b != 16 && b != 24 && b != 32) || w == 0 || h == 0 || w > 1600 || h > 1200 ||
        uint64_t(w) * h * (b / 8) > VbeAdapter::MEMORY_BYTES) {
        return false;
    }
    // Written only after all checks, so the narrowing casts lose nothing and a refused size leaves
    // m untouched.
    m.width = uint16_t(w);
    m.height = uint16_t(h);
    m.bits = uint8_t(b);
    return true;
}

// The GF1 carries 256 KiB to 1 MiB in 256 KiB banks; the InterWave any size
// its four banks hold, each bank 256 KiB, 1 MiB or 4 MiB, up to 16 MiB.
constexpr uint32_t GUS_DRAM_STEP_KIB = 256;
constexpr uint32_t GF1_DRAM_MAX_KIB = 1024;
constexpr uint32_t INTERWAVE_DRAM_MAX_KIB = 16384;

// The bank sizes count in units of 256 KiB. The layout is accepted only if its banks add up to
// exactly the size asked for; 300 KiB can never match, as the sum is a multiple of 256.
bool interwave_holds(uint32_t kib) {
    uint32_t units = 0;
    for (uint8_t bank : interwave_bank_layout(kib)) units += bank;
    return units * GUS_DRAM_STEP_KIB == kib;
}

// Whether `kib` of DRAM fits the card; if not, what would.
bool check_gus_dram(SoundCardKind kind, uint32_t kib, std::string& error) {
    // Any kind other than Gus is judged as an InterWave below, so the caller must have ruled out
    // the other cards first.
    if (kind == SoundCardKind::Gus) {
        if (kib >= GUS_DRAM_STEP_KIB && kib <= GF1_DRAM_MAX_KIB && kib % GUS_DRAM_STEP_KIB == 0) return true;
        error = "a GUS carries 256, 512, 768 or 1024 KiB, not " + std::to_string(kib);
        return false;
    }
    if (kib >= GUS_DRAM_STEP_KIB && kib <= INTERWAVE_DRAM_MAX_KIB && interwave_holds(kib)) return true;
    error = "an InterWave's four banks (256 KiB, 1 MiB or 4 MiB each) do not hold " + std::to_string(kib) +
            " KiB";
    // Walks all sizes upwards: below ends as the largest that fits under kib, above keeps the
    // first one over it. 0 means none was found; a request for 100 KiB leaves below at 0, since
    // the walk starts at 256, and the message then names one size at most.
    uint32_t below = 0, above = 0;
    for (uint32_t k = GUS_DRAM_STEP_KIB; k <= INTERWAVE_DRAM_MAX_KIB; k += GUS_DRAM_STEP_KIB) {
        if (!interwave_holds(k)) continue;
        if (k < kib) below = k;
        if (k > kib && above == 0) above = k;
    }
    if (below != 0 && above != 0) {
        error += " (" + std::to_string(below) + " and " + std::to_string(above) + " are the nearest)";
    } else if (below != 0 || above != 0) {
        error += " (" + std::to_string(below != 0 ? below : above) + " is the nearest)";
    }
    return false;
}

}  // namespace

// Reads a keyword or a comma-separated list of modes. Only "none" clears present; "empty" keeps
// the adapter but gives it no modes. On false, modes may hold the items read before the bad one.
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
    // The numbers count items, including those that name their own: in
    // "640x480x16:0x111,800x600x16" the second mode gets 0x141.
    uint16_t next_number = 0x140;
    size_t start = 0;
    // The end is tested after each item, not before it, so empty text or a final comma yields an
    // empty item, which parse_mode_size refuses.
    for (;;) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        // The size, then ":banked", ":gran=KIB" and ":0xNNN" in any order.
        std::vector<std::string> parts;
        // The <= lets an empty item still produce one empty part, so parts[0] exists. It also
        // turns the end of "640x480x16:" into an empty option, which is refused below.
        for (size_t p = 0; p <= item.size();) {
            size_t colon = item.find(':', p);
            if (colon == std::string::npos) colon = item.size();
            parts.push_back(item.substr(p, colon - p));
            p = colon + 1;
        }
        VbeModeSpec m{};
        m.linear = true;
        m.granularity_kib = 64;
        m.number = next_number++;
        if (!parse_mode_size(parts[0], m)) {
            error = "bad mode \"" + item +
                    "\" (want WxHxBITS with 16, 24 or 32 bits, at most 1600x1200 in 4 MiB)";
            return false;
        }
        // Options apply from left to right over the defaults set above, so a repeated one takes
        // its last value.
        for (size_t k = 1; k < parts.size(); ++k) {
            const std::string& opt = parts[k];
            unsigned v = 0;
            if (opt == "banked") {
                m.linear = false;
            } else if (opt.rfind("gran=", 0) == 0 && parse_unsigned(std::string_view(opt).substr(5), v) &&
                       v <= VbeAdapter::WINDOW_BYTES / 1024) {
                m.granularity_kib = uint16_t(v);  // 0 is allowed: the program must cope
            } else if (opt.rfind("0x", 0) == 0 && parse_unsigned(std::string_view(opt).substr(2), v, 16) &&
                       v < 0x4000) {
                // VBE uses bits 14 and 15 of the value passed when setting a mode as flags, so a
                // mode number must stay below 0x4000.
                m.number = uint16_t(v);
            } else {
                error = "bad option \"" + opt + "\" of mode \"" + item +
                        "\" (want banked, gran=KIB up to 64, or a mode number 0x0 to 0x3FFF)";
                return false;
            }
        }
        modes.push_back(m);
        if (end == text.size()) break;
        start = end + 1;
    }
    return true;
}

// Fills o from the command line. Returns -1 when the program should go on, otherwise the code from
// the parser or from a refusal; o is complete only with -1.
int parse_options(int argc, char** argv, const char* program_name, Options& o) {
    cli::CommandLine cl(program_name,
                        std::string(program_name) +
                            " runs on a virtual PC of its own. The options below are the PC's; anything "
                            "else (for example -v2) is passed to the program as its DOS command line.");
    cl.pass_through();
    std::string vbe_modes = "all", keys;
    // Start from the values already in o, so an option that is not given leaves them unchanged
    // when they are written back below.
    uint32_t high_kib = o.settings.high_memory_kib, low_kib = o.settings.low_memory_kib;
    std::vector<std::string> sounds;
    for (const auto& s : SOUND_SETTINGS) sounds.push_back(s.name);
    cl.flag("--headless", o.headless,
            "no window and no audio device; virtual time runs stepped (deterministic)");
    cl.whole("--frames", o.frames, 1, UINT64_MAX, "after N presented frames, hold Escape until exit");
    cl.number("--seconds", o.seconds, {0, MAX_SCRIPT_SECONDS, true},
              "after X seconds of virtual time, hold Escape until exit");
    cl.text("--keys", keys,
            "scripted keys at virtual times: NAME@T (a tap), NAME@T1-T2 (held), NAME@T- (held until "
            "exit), comma separated, times in seconds; e.g. space@12.5-14,1@30,escape@60. Names: " +
                key_names(),
            "LIST");
    cl.text("--capture", o.capture_dir, "write every presented frame to DIR/frame_NNNNNN.png", "DIR");
    cl.whole("--capture-every", o.capture_every, 1, UINT32_MAX, "capture only every N-th frame");
    cl.text("--vbe-modes", vbe_modes,
            "modes of the VBE adapter: all, none, empty, nolfb, banked640, or a list like "
            "320x240x32,640x480x16:banked:gran=4",
            "LIST");
    cl.whole("--low-memory", low_kib, 0, MAX_LOW_MEMORY_KIB, "conventional memory pool in KiB");
    cl.whole("--high-memory", high_kib, 0, MAX_HIGH_MEMORY_KIB, "extended memory pool in KiB");
    cl.text("--data", o.settings.data_dir, "host folder behind the DOS path data\\", "DIR");
    cl.whole("--scale", o.scale, 1, 8, "window size as a multiple of 320x240");
    cl.flag("--fullscreen", o.fullscreen, "start in fullscreen (F11 or Alt+Enter toggles)");
    cl.choice("--sound", o.sound, sounds,
              "the sound card the PC has, announced in its DOS environment; BLASTER, ULTRASND and "
              "INTERWAVE set on the host win (default: gus)");
    cl.whole("--gus-dram", o.gus_dram_kib, 0, INTERWAVE_DRAM_MAX_KIB,
             "sample memory of the GUS in KiB: 256, 512, 768 or 1024 (default); of the InterWave up to "
             "16384, as its four banks of 256 KiB, 1 MiB or 4 MiB hold it (default 1024)");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;
    std::string error;
    // Only an explicit size is checked, so a given 0 is refused while the default passes. The kind
    // is looked up here because build_environment, which sets settings.sound, runs last.
    if (cl.given("--gus-dram")) {
        SoundCardKind kind = SoundCardKind::None;
        for (const auto& s : SOUND_SETTINGS) {
            if (o.sound == s.name) kind = s.card.kind;
        }
        if (kind != SoundCardKind::Gus && kind != SoundCardKind::InterWave) {
            return cl.refuse("--gus-dram: the PC has no GUS or InterWave (--sound=" + o.sound + ")");
        }
        if (!check_gus_dram(kind, o.gus_dram_kib, error)) return cl.refuse("--gus-dram: " + error);
    }

    if (!parse_vbe_modes(vbe_modes, o.settings.vbe_modes, o.settings.vbe_present, error)) {
        return cl.refuse("--vbe-modes: " + error);
    }
    if (!parse_key_script(keys, o.settings.key_script, error)) return cl.refuse("--keys: " + error);
    o.settings.high_memory_kib = high_kib;
    o.settings.low_memory_kib = low_kib;
    o.settings.clock = o.headless ? ClockMode::Stepped : ClockMode::RealTime;
    if (o.seconds > 0) {
        // An Escape press without a release. It has to follow parse_key_script, which clears the
        // list, and the list needs sorting again because later scripted events may already be in
        // it.
        o.settings.key_script.push_back({seconds_to_ns(o.seconds), SCAN_ESCAPE, true, true});
        std::stable_sort(o.settings.key_script.begin(), o.settings.key_script.end(),
                         [](const KeyEvent& a, const KeyEvent& b) { return a.time_ns < b.time_ns; });
    }
    // The DOS command tail: every remaining argument, each after a space.
    std::string tail;
    // "-v2 x" becomes " -v2 x", 6 characters; the leading spaces count towards the limit.
    for (const std::string& a : cl.rest()) tail += " " + a;
    if (tail.size() > MAX_COMMAND_TAIL) {
        return cl.refuse("the DOS command line holds at most " + std::to_string(MAX_COMMAND_TAIL) +
                         " characters, not " + std::to_string(tail.size()));
    }
    o.settings.command_tail = tail;
    // Last, once --sound and --gus-dram are parsed and checked.
    build_environment(o);
    return -1;
}

}  // namespace platform::host
