// Extended Module (XM 1.04) files: import into the editable song and export
// from it, with the mapping between XM cells and cell entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/song.h"

namespace authoring {

// What a conversion noticed: warnings (features the other side has not, or
// repaired oddities) and, when it fails, the reason.
struct XmReport {
    std::vector<std::string> warnings;
    std::string error;
    void warn(const std::string& text);  // each distinct text once
};

// printf-style text for the reports (at most 255 characters).
std::string xm_format(const char* f, ...) __attribute__((format(printf, 1, 2)));

// One XM pattern cell. note: 0 none, 1..96, 97 key-off. effect 0..35 (0-9,
// A-Z) with its parameter; volume the volume-column byte.
struct XmCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const XmCell&) const = default;
};

// XM effect letters as numbers.
constexpr uint8_t XM_EFFECT_E = 14, XM_EFFECT_F = 15, XM_EFFECT_G = 16, XM_EFFECT_H = 17, XM_EFFECT_K = 20,
                  XM_EFFECT_L = 21, XM_EFFECT_P = 25, XM_EFFECT_R = 27, XM_EFFECT_T = 29, XM_EFFECT_X = 33;
constexpr uint8_t XM_KEY_OFF = 97;

// The entries of one XM cell, in the order the player must run them, except
// position jumps and pattern breaks (Bxx, Dxx), which act on the whole row
// and are converted by xm_row_flow.
Cell xm_cell_entries(const XmCell& cell, XmReport* report);

// The flow entries for one row's Bxx/Dxx effects (in channel order), so that
// the row jumps where an XM player would take it. Empty when the row has
// none. restart_position is the song's.
Cell xm_row_flow(const std::vector<XmCell>& row, uint32_t restart_position, uint32_t song_length,
                 XmReport* report);

// Reads an XM 1.04 file. Fails (report.error) on what the layout cannot hold
// (more than 32 channels, 256 patterns or orders, 128 instruments, 255
// samples per instrument) and on files it cannot read; repairs and warns on
// smaller oddities. Nothing in the file can make it read outside `data`.
bool xm_import(const uint8_t* data, size_t size, Song& song, XmReport& report);

// Writes the song as an XM 1.04 file. Cell entries that XM cannot express
// exactly are approximated or dropped, with a warning.
bool xm_export(const Song& song, const std::string& title, std::vector<uint8_t>& out, XmReport& report);

}  // namespace authoring
