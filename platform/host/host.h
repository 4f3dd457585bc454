// The host side: options, the window or headless run, capture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/boot.h"

namespace platform::host {

struct Options {
    Settings settings;
    bool headless = false;
    uint64_t frames = 0;      // 0 = no limit
    double seconds = 0.0;     // 0 = no limit
    std::string capture_dir;  // "" = no capture
    uint32_t capture_every = 1;
    int scale = 3;
    bool fullscreen = false;
    std::string sound = "gus";
    uint32_t gus_dram_kib = 0;    // 0 = the card's usual 1,024 KiB
    std::string title = "intro";  // the program's name, for messages and the window
};

// Parses the command line. Host options are consumed; what remains becomes
// the DOS command tail. Returns cli::GO_ON (-1) to go on, or the exit code
// to end with (0 after --help or --version, 2 after a bad option, with the
// message printed).
int parse_options(int argc, char** argv, const char* program_name, Options& options);

// Puts the card `--sound` names, at its usual resources (a GUS or
// InterWave with gus_dram_kib of memory when that is set), into the virtual
// PC's settings, and writes the DOS environment as the PC's start-up files
// would announce that card; variables of the same name in the host
// environment are passed through and win.
void build_environment(Options& options);

// The environment strings ("NAME=value") that announce a sound card.
std::vector<std::string> sound_card_environment(const SoundCardSettings& card);

// Parses "name@T", "name@T1-T2" and "name@T-" items, comma separated, into
// key events (a plain "name@T" is a tap of 0.2 s; "name@T-" holds until
// exit). Returns false with a message on a bad item.
bool parse_key_script(const std::string& text, std::vector<KeyEvent>& events, std::string& error);

// Parses the VBE adapter's mode list: "all", "none" (no VBE at all: its
// calls fail), "empty" (a VBE that lists no mode), "nolfb" (the six modes
// without a linear buffer), "banked640" (640x480x16 banked only), or a
// comma list of WxHxBITS items, each optionally followed by ":banked",
// ":gran=KIB" (0 to 64) and ":0xNNN" (the mode number). Returns false with
// a message on a bad item.
bool parse_vbe_modes(const std::string& text, std::vector<VbeModeSpec>& modes, bool& present,
                     std::string& error);

// The PC scan code of a key name ("escape", "space", "a", "1", "grave", ...)
// or 0 when there is none.
uint8_t scan_code_of(const std::string& name);

// Runs `program` on the virtual PC the options describe and never returns.
using Program = void (*)();
[[noreturn]] void run(const Options& options, Program program);

// Convenience for a program's main(): parse, then run.
int host_main(int argc, char** argv, const char* program_name, Program program);

}  // namespace platform::host
