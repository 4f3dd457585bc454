// The host's command line: virtual PC settings and run controls.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/host/command_line.h"
#include "platform/host/host.h"

namespace platform::host {

namespace {

struct KeyName {
    const char* name;
    uint8_t scan;
};

// Set-1 make codes of the main block, by the names scripts use.
constexpr KeyName KEY_NAMES[] = {
    {"escape", 0x01}, {"esc", 0x01}, {"1", 0x02}, {"2", 0x03}, {"3", 0x04}, {"4", 0x05},
    {"5", 0x06}, {"6", 0x07}, {"7", 0x08}, {"8", 0x09}, {"9", 0x0A}, {"0", 0x0B},
    {"minus", 0x0C}, {"equals", 0x0D}, {"backspace", 0x0E}, {"tab", 0x0F}, {"q", 0x10},
    {"w", 0x11}, {"e", 0x12}, {"r", 0x13}, {"t", 0x14}, {"y", 0x15}, {"u", 0x16}, {"i", 0x17},
    {"o", 0x18}, {"p", 0x19}, {"leftbracket", 0x1A}, {"rightbracket", 0x1B}, {"enter", 0x1C},
    {"ctrl", 0x1D}, {"a", 0x1E}, {"s", 0x1F}, {"d", 0x20}, {"f", 0x21}, {"g", 0x22},
    {"h", 0x23}, {"j", 0x24}, {"k", 0x25}, {"l", 0x26}, {"semicolon", 0x27},
    {"apostrophe", 0x28}, {"grave", 0x29}, {"shift", 0x2A}, {"backslash", 0x2B}, {"z", 0x2C},
    {"x", 0x2D}, {"c", 0x2E}, {"v", 0x2F}, {"b", 0x30}, {"n", 0x31}, {"m", 0x32},
    {"comma", 0x33}, {"period", 0x34}, {"slash", 0x35}, {"rshift", 0x36}, {"alt", 0x38},
    {"space", 0x39}, {"capslock", 0x3A}, {"f1", 0x3B}, {"f2", 0x3C}, {"f3", 0x3D},
    {"f4", 0x3E}, {"f5", 0x3F}, {"f6", 0x40}, {"f7", 0x41}, {"f8", 0x42}, {"f9", 0x43},
    {"f10", 0x44},
};

constexpr uint64_t TAP_NS = 200 * NS_PER_MS;

bool parse_time(const std::string& s, uint64_t& ns) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != 0 || !std::isfinite(v) || v < 0 || v > 1e7) return false;
    ns = uint64_t(std::llround(v * 1e9));
    return true;
}

// The cards `--sound` names, at the resources their set-up programs choose
// by default: kind, base port, IRQ, DMA, high DMA, sample memory in KiB.
struct SoundSetting {
    const char* name;
    SoundCardSettings card;
};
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

uint8_t scan_code_of(const std::string& name) {
    std::string n = name;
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
        start = end + 1;
        size_t at = item.find('@');
        uint8_t scan = at == std::string::npos ? 0 : scan_code_of(item.substr(0, at));
        if (scan == 0) {
            error = "bad key \"" + item + "\" (want NAME@SECONDS, NAME@FROM-TO or NAME@FROM-)";
            return false;
        }
        std::string when = item.substr(at + 1);
        size_t dash = when.find('-');
        uint64_t from = 0, to = 0;
        bool ok = parse_time(dash == std::string::npos ? when : when.substr(0, dash), from);
        if (dash == std::string::npos) {
            to = from + TAP_NS;
        } else if (dash + 1 == when.size()) {
            to = NEVER;
        } else {
            ok = ok && parse_time(when.substr(dash + 1), to) && to > from;
        }
        if (!ok) {
            error = "bad time in key \"" + item + "\"";
            return false;
        }
        events.push_back({from, scan, true, to == NEVER});
        if (to != NEVER) events.push_back({to, scan, false});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.time_ns < b.time_ns; });
    return true;
}

std::vector<std::string> sound_card_environment(const SoundCardSettings& card) {
    char text[64];
    switch (card.kind) {
        case SoundCardKind::None:
            return {};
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
            int n = std::snprintf(text, sizeof text, "BLASTER=A%X I%u D%u", unsigned(card.base_port),
                                  unsigned(card.irq), unsigned(card.dma));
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

void build_environment(Options& o) {
    for (const auto& s : SOUND_SETTINGS) {
        if (o.sound == s.name) o.settings.sound = s.card;
    }
    std::vector<std::string> env = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"};
    std::vector<std::string> card = sound_card_environment(o.settings.sound);
    env.insert(env.end(), card.begin(), card.end());
    // The host's own settings of these variables win.
    for (const char* name : {"BLASTER", "ULTRASND", "INTERWAVE"}) {
        const char* value = std::getenv(name);
        if (!value) continue;
        std::string prefix = std::string(name) + "=";
        std::erase_if(env, [&](const std::string& v) { return v.rfind(prefix, 0) == 0; });
        env.push_back(prefix + value);
    }
    o.settings.environment = env;
}

int parse_options(int argc, char** argv, const char* program_name, Options& o) {
    CLI::App app{std::string(program_name) +
                 ": runs on a virtual PC of its own. Options below are the PC's; anything else "
                 "(for example -v2) is passed to the program as its DOS command line."};
    app.allow_extras();
    std::string vbe_modes = "all", keys;
    uint32_t high_kib = o.settings.high_memory_kib, low_kib = o.settings.low_memory_kib;
    app.add_flag("--headless", o.headless,
                 "no window and no audio device; virtual time runs stepped (deterministic)");
    app.add_option("--frames", o.frames, "after N presented frames, hold Escape until exit")
        ->check(CLI::PositiveNumber);
    app.add_option("--seconds", o.seconds, "after S seconds of virtual time, hold Escape until exit")
        ->check(CLI::PositiveNumber);
    app.add_option("--keys", keys,
                   "scripted keys at virtual times: NAME@T (a tap), NAME@T1-T2 (held), NAME@T- "
                   "(held until exit), comma separated; e.g. space@12.5-14,1@30,escape@60");
    app.add_option("--capture", o.capture_dir,
                   "write every presented frame to DIR/frame_NNNNNN.png");
    app.add_option("--capture-every", o.capture_every, "capture only every K-th frame")
        ->check(CLI::PositiveNumber);
    app.add_option("--vbe-modes", vbe_modes,
                   "modes of the VBE adapter: all, none, empty, nolfb, banked640, or a list like "
                   "320x240x32,640x480x16:banked");
    app.add_option("--low-memory", low_kib, "conventional memory pool in KiB (at most 632)")
        ->check(CLI::Range(0u, 632u));
    app.add_option("--high-memory", high_kib, "extended memory pool in KiB")
        ->check(CLI::Range(0u, 1u << 20));
    app.add_option("--data", o.settings.data_dir, "host folder behind the DOS path data\\");
    app.add_option("--scale", o.scale, "window size as a multiple of 320x240")
        ->check(CLI::Range(1, 8));
    app.add_flag("--fullscreen", o.fullscreen, "start in fullscreen (F11 or Alt+Enter toggles)");
    std::vector<std::string> sounds;
    for (const auto& s : SOUND_SETTINGS) sounds.push_back(s.name);
    app.add_option("--sound", o.sound,
                   "the sound card the PC has, announced in its DOS environment; BLASTER, "
                   "ULTRASND and INTERWAVE set on the host win")
        ->check(CLI::IsMember(sounds));
    if (int code = parse_command_line(app, argc, argv, program_name); code >= 0) return code;
    std::string error;
    if (!parse_vbe_modes(vbe_modes, o.settings.vbe_modes, o.settings.vbe_present, error) ||
        !parse_key_script(keys, o.settings.key_script, error)) {
        std::fprintf(stderr, "%s: %s\nRun with --help for the options.\n", program_name, error.c_str());
        return 2;
    }
    o.settings.high_memory_kib = high_kib;
    o.settings.low_memory_kib = low_kib;
    o.settings.clock = o.headless ? ClockMode::Stepped : ClockMode::RealTime;
    if (o.seconds > 0) {
        uint64_t t = uint64_t(std::llround(o.seconds * 1e9));
        o.settings.key_script.push_back({t, 0x01, true, true});
        std::stable_sort(o.settings.key_script.begin(), o.settings.key_script.end(),
                         [](const KeyEvent& a, const KeyEvent& b) { return a.time_ns < b.time_ns; });
    }
    // The DOS command tail: every remaining argument, each after a space.
    // Long options are the host's: one it does not know is a mistake.
    std::string tail;
    for (const auto& a : app.remaining()) {
        if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "%s: unknown option %s\nRun with --help for the options.\n",
                         program_name, a.c_str());
            return 2;
        }
        tail += " " + a;
    }
    o.settings.command_tail = tail;
    build_environment(o);
    return -1;
}

}  // namespace platform::host
