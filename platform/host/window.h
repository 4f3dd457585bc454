// The SDL2 window that shows the virtual display.
#pragma once

#include <atomic>

#include "platform/machine/machine.h"

namespace platform::host {

struct WindowOptions {
    int scale = 3;          // window size: 320·scale × 240·scale
    bool fullscreen = false;
    const char* title = "intro";
};

// Opens the window; false (with a message printed) when none can be opened.
bool open_window(const WindowOptions& options);

// Runs the UI loop on the calling thread: shows the newest display picture
// at the host's refresh, keeping 4:3 with integer scaling; sends key events
// to the machine as PC scan codes; F11 and Alt+Enter toggle fullscreen;
// closing the window holds Escape. Returns once `program_done` is true.
void run_window(Machine& machine, const std::atomic<bool>& program_done);

void close_window();

}  // namespace platform::host
