// The SDL2 window that shows the virtual display.
#pragma once

#include <atomic>

#include "platform/machine/machine.h"

namespace platform::host {

struct WindowOptions {
    int scale = 3;  // window size: 320·scale × 240·scale
    bool fullscreen = false;
    const char* title = "intro";
    // Ends the process (never returns) once the program has exited, when
    // the display's connection broke under the window, so that the UI loop
    // cannot return.
    void (*leave)() = nullptr;
};

// Opens the window; false (with a message printed) when none can be opened.
bool open_window(const WindowOptions& options);

// Runs the UI loop on the calling thread: shows the newest display picture
// at the host's refresh, keeping 4:3 with integer scaling; sends key events
// to the machine as PC scan codes; F11 and Alt+Enter toggle fullscreen;
// closing the window holds Escape, and so does the window destroyed by
// another client or the display's connection broken. Returns once
// `program_done` is true (after a broken connection: options.leave).
void run_window(Machine& machine, const std::atomic<bool>& program_done);

void close_window();

}  // namespace platform::host
