// Note names as a tracker writes them: C-4, C#4, ... B-7; 1 = C-0, 49 = C-4,
// 96 = B-7.
#pragma once

#include <string>

namespace authoring {

constexpr int NOTE_C4 = 49;

// The note number of a name such as "A-3" or "F#5", or 0 when the text is
// not a note name. Octaves 0..9 are read, so that a caller can refuse notes
// above B-7 with a message of its own.
inline int parse_note(const std::string& s) {
    if (s.size() != 3) return 0;
    static const char* NAMES = "C-C#D-D#E-F-F#G-G#A-A#B-";
    for (int k = 0; k < 12; ++k) {
        if (s[0] == NAMES[2 * k] && s[1] == NAMES[2 * k + 1] && s[2] >= '0' && s[2] <= '9')
            return 1 + k + 12 * (s[2] - '0');
    }
    return 0;
}

}  // namespace authoring
