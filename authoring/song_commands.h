// The commands a song text's cell may hold, by name: which engine command
// each is, how its value is written and where it goes in its cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

// How a command's value is written.
enum class CommandValue { Unsigned, Signed, Hex2, Wave };
// Where a command goes in its cell.
enum class CommandPlace { AfterNote, Delay, Glide, Off, Accent };

struct CommandSpec {
    const char* name;
    uint8_t command;
    CommandValue value;
    int lo, hi;
    CommandPlace place = CommandPlace::AfterNote;
};

// The table of commands (docs/music.md lists them).
const std::vector<CommandSpec>& command_specs();

// Waveform names of vibwave and tremwave ("sine", "square", "rampdown",
// "rampup", "+keep" to keep the position at new notes) as the waveform byte.
bool parse_wave(const std::string& text, int& v);

}  // namespace authoring
