// The commands of a song text's cells by name.
#include "authoring/song_commands.h"

#include "sound/module.h"

namespace authoring {

// The commands of a cell by name. Ranges are what the name means (a tick
// within the row, a volume); values the engine would play badly but that
// parse (a tempo below 32, a global volume above 64) are refused where the
// cell is placed, so that the message can name its row and channel.
const std::vector<CommandSpec>& command_specs() {
    using namespace sound;
    static const std::vector<CommandSpec> specs = {
        {"arp", ARPEGGIO, CommandValue::Hex2, 0, 255},
        {"up", PORTA_UP, CommandValue::Unsigned, 0, 255},
        {"down", PORTA_DOWN, CommandValue::Unsigned, 0, 255},
        {"fineup", FINE_PORTA_UP, CommandValue::Unsigned, 0, 15},
        {"finedown", FINE_PORTA_DOWN, CommandValue::Unsigned, 0, 15},
        {"xfineup", EXTRA_FINE_PORTA_UP, CommandValue::Unsigned, 0, 15},
        {"xfinedown", EXTRA_FINE_PORTA_DOWN, CommandValue::Unsigned, 0, 15},
        {"glide", TONE_PORTA, CommandValue::Unsigned, 0, 255, CommandPlace::Glide},
        {"vib", VIBRATO, CommandValue::Hex2, 0, 255},
        {"vibspeed", VIBRATO_SPEED, CommandValue::Unsigned, 0, 15},
        {"vibwave", VIBRATO_WAVEFORM, CommandValue::Wave, 0, 7},
        {"vol", SET_VOLUME, CommandValue::Unsigned, 0, 64},
        {"acc", SET_VOLUME, CommandValue::Unsigned, 0, 400, CommandPlace::Accent},
        {"vslide", VOLUME_SLIDE, CommandValue::Signed, -15, 15},
        {"vslidecol", VOLUME_SLIDE_PLAIN, CommandValue::Signed, -15, 15},
        {"vfinecol", FINE_VOLUME_SLIDE_PLAIN, CommandValue::Signed, -15, 15},
        {"vfineup", FINE_VOLUME_UP, CommandValue::Unsigned, 0, 15},
        {"vfinedown", FINE_VOLUME_DOWN, CommandValue::Unsigned, 0, 15},
        {"tremolo", TREMOLO, CommandValue::Hex2, 0, 255},
        {"tremwave", TREMOLO_WAVEFORM, CommandValue::Wave, 0, 7},
        {"cut", NOTE_CUT, CommandValue::Unsigned, 0, 15},
        {"tremor", TREMOR, CommandValue::Hex2, 0, 255},
        {"gvol", SET_GLOBAL_VOLUME, CommandValue::Unsigned, 0, 255},
        {"gslide", GLOBAL_VOLUME_SLIDE, CommandValue::Signed, -15, 15},
        {"pan", SET_PANNING, CommandValue::Unsigned, 0, 255},
        {"pslide", PANNING_SLIDE, CommandValue::Signed, -15, 15},
        {"pslidecol", PANNING_SLIDE_PLAIN, CommandValue::Signed, -15, 15},
        {"jump", POSITION_JUMP, CommandValue::Unsigned, 0, 255},
        {"break", PATTERN_BREAK, CommandValue::Unsigned, 0, 255},
        {"pdelay", PATTERN_DELAY, CommandValue::Unsigned, 1, 15},
        {"loop", PATTERN_LOOP, CommandValue::Unsigned, 0, 15},
        {"speed", SET_SPEED, CommandValue::Unsigned, 0, 31},
        {"tempo", SET_BPM, CommandValue::Unsigned, 0, 255},
        {"offset", SAMPLE_OFFSET, CommandValue::Unsigned, 0, 255},
        {"delay", NOTE_DELAY, CommandValue::Unsigned, 1, 15, CommandPlace::Delay},
        {"off", KEY_OFF, CommandValue::Unsigned, 0, 15, CommandPlace::Off},
        {"envpos", SET_ENVELOPE_POSITION, CommandValue::Unsigned, 0, 255},
        {"retrig", RETRIGGER, CommandValue::Unsigned, 0, 15},
        {"mretrig", MULTI_RETRIGGER, CommandValue::Hex2, 0, 255},
    };
    return specs;
}

// Waveform names of vibwave and tremwave; "+keep" sets bit 2 (the wave
// position is kept when a note with an instrument starts).
bool parse_wave(const std::string& text, int& v) {
    static const char* NAMES[4] = {"sine", "square", "rampdown", "rampup"};
    std::string base = text;
    int keep = 0;
    if (base.size() > 5 && base.compare(base.size() - 5, 5, "+keep") == 0) {
        keep = 4;
        base.resize(base.size() - 5);
    }
    for (int k = 0; k < 4; ++k) {
        if (base == NAMES[k]) {
            v = k | keep;
            return true;
        }
    }
    return false;
}

}  // namespace authoring
