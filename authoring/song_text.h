// The song text: a readable, tracker-like source of a module, and its
// compiler. docs/music.md describes the language; in short:
//
//   song                       settings: channels, speed, tempo, frequencies,
//                              restart, instruments, orders
//   instrument N NAME          a sample generator and its parameters, volume,
//                              panning, tuning, envelopes, auto-vibrato
//   track NAME [ROWS]          rows of one channel: ROW NOTE [INSTRUMENT]
//                              [COMMAND=VALUE ...]
//   pattern N [ROWS]           per channel, the tracks it plays one after
//                              another: CHANNEL NAME[+T][*R][~D][%V] ...
//
// The compiler assembles the patterns from the tracks, synthesizes the
// samples and refuses what the replay engine would play badly, naming the
// pattern, row and channel and the source line of the cell.
#pragma once

#include <string>
#include <vector>

#include "sound/song.h"

namespace authoring {

struct SourceText {
    std::string name;  // for messages, e.g. the file name
    std::string text;
};

// Compiles the texts, read one after another as one song, into `song`.
// False with a message ("file:line: what") on the first error.
bool compile_song(const std::vector<SourceText>& sources, sound::Song& song, std::string& error);

// Compiles and lays the song out in the module layout (sound::song_write).
bool build_module(const std::vector<SourceText>& sources, std::vector<uint8_t>& module, std::string& error);

}  // namespace authoring
