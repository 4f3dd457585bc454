// A moving test picture: diagonal colour bands and a white square that
// crosses the view, one position per presented frame.
#include "intro/test_picture.h"

#include "display/present.h"

namespace intro {

void draw_test_picture(uint8_t* frame, uint32_t n) {
    const int top = 20, bottom = 220;
    const int box_x = int(n * 3 % (display::FRAME_WIDTH - 40));
    const int box_y = top + int((n * 2) % (bottom - top - 40));
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = frame + y * display::FRAME_PITCH;
        for (int x = 0; x < display::FRAME_WIDTH; ++x) {
            uint32_t band = uint32_t(x + y + int(n)) & 255;
            uint8_t* p = row + 4 * x;
            p[0] = uint8_t(band);              // blue
            p[1] = uint8_t((y - top) * 255 / (bottom - top - 1));  // green
            p[2] = uint8_t(255 - band);        // red
            p[3] = 0;
            if (x >= box_x && x < box_x + 40 && y >= box_y && y < box_y + 40) {
                p[0] = p[1] = p[2] = 255;
            }
        }
    }
}

}  // namespace intro
