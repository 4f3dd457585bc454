// The window's X display, watched for what Xlib would otherwise answer by
// ending the process at once: the window destroyed by another client (as
// tools that close windows do), or the connection to the display broken.
#pragma once

struct SDL_Window;

namespace platform::host {

// Before SDL's video starts, so that SDL's own error handler, which passes
// errors on to the one it found, passes them here.
void watch_x_errors();

// Once the window exists (on X; elsewhere nothing happens): errors about it
// mark it lost from then on, and a broken connection calls `on_broken` on
// the thread that met it, which must not return (Xlib ends the process if
// it does).
void watch_x_window(SDL_Window* window, void (*on_broken)());

// True once the window was found gone.
bool x_window_lost();

}  // namespace platform::host
