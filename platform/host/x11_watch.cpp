// Xlib's error handlers for the window: a destroyed window is a closed one.
#include "platform/host/x11_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>

namespace platform::host {

#if defined(INTRO_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)

namespace {

std::atomic<bool> lost{false};
std::atomic<unsigned long> our_window{0};
XErrorHandler next_handler = nullptr;
void (*broken)() = nullptr;

// Requests on the window fail once it is gone (BadWindow, BadDrawable for
// drawing into it), and so may everything after; other errors go on to the
// handler before this one (Xlib's own prints them and ends the process).
int on_error(Display* display, XErrorEvent* e) {
    const unsigned long w = our_window.load();
    if (lost ||
        (w != 0 && e->resourceid == w && (e->error_code == BadWindow || e->error_code == BadDrawable))) {
        lost = true;
        return 0;
    }
    return next_handler ? next_handler(display, e) : 0;
}

int on_io_error(Display*) {
    lost = true;
    if (broken) broken();
    return 0;  // not reached: `broken` ends the process
}

}  // namespace

void watch_x_errors() {
    lost = false;
    our_window = 0;
    XErrorHandler previous = XSetErrorHandler(on_error);
    if (previous != on_error) next_handler = previous;
}

void watch_x_window(SDL_Window* window, void (*on_broken)()) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    broken = on_broken;
    our_window = info.info.x11.window;
    XSetIOErrorHandler(on_io_error);
}

bool x_window_lost() { return lost; }

#else

void watch_x_errors() {}
void watch_x_window(SDL_Window*, void (*)()) {}
bool x_window_lost() { return false; }

#endif

}  // namespace platform::host
