// Video modes: the search for the best display mode, setting it, the text
// mode, and the conversion of the 320 × 240 × 32 picture into display memory.
#pragma once

#include <cstdint>

namespace display {

enum class LinearState : uint8_t { UNSET, NONE, LINEAR };

struct VideoModeState {
    int mode_index = 0;      // row of the mode list in use (0 until chosen)
    uint16_t vesa_mode = 0;  // VBE mode number (+ 0x4000 for the linear buffer); 0x13 for row 6
    LinearState linear_state = LinearState::UNSET;
    uint8_t* display_base = nullptr;  // the mapped linear frame buffer
    uint32_t window_base = 0;         // linear address of window A
    uint16_t window_granularity = 0;  // KiB
    int start_index = 0;              // first row to try, from the command line
    // Mode-information fields kept for set_video_mode.
    uint16_t width = 0, height = 0;
    uint8_t bits = 0;
    uint32_t phys_base = 0;
};

extern VideoModeState video_mode_state;

struct VideoModeRow {
    const char* name;  // 10 characters, as the overlay shows it
    uint16_t width, height;
    uint8_t bits;
    bool linear_required;
};
// The rows of the mode list, in the order they are tried: the VBE modes
// (the two 640 × 480 × 16 forms share row 5, banked or linear), then VGA
// mode 13h, which every adapter has.
constexpr int MODE_320X240X32 = 0;
constexpr int MODE_320X240X24 = 1;
constexpr int MODE_640X480X32 = 2;
constexpr int MODE_640X480X24 = 3;
constexpr int MODE_320X240X16 = 4;
constexpr int MODE_640X480X16 = 5;
constexpr int MODE13_INDEX = 6;  // 320 × 200 × 8
constexpr int VIDEO_MODE_COUNT = 7;
extern const VideoModeRow VIDEO_MODES[VIDEO_MODE_COUNT];

// Asks the VBE for its controller information block (once, at engine start).
void query_vesa_info();
// True when the controller information query succeeded.
bool vesa_info_valid();

// Reads the command line, chooses a mode, pauses, sets it.
void select_video_mode();
bool find_vesa_mode(uint16_t width, uint16_t height, uint8_t bits, bool linear_required);
void set_video_mode();

// 80 × 50 colour text (mode 03h with the 8 × 8 character set).
void set_text_mode();
// Sets VGA mode 13h with its 3-3-2 palette, without the search.
void set_mode13();

// Writes the frame (320 × 240 × 32) into display memory in the chosen mode.
void convert_frame_to_display(const uint8_t* frame);

}  // namespace display
