// The SDL2 window: shows the virtual monitor's picture at 4:3 and turns host
// keys into PC scan codes.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/host/window.h"
#include "platform/host/x11_watch.h"

namespace platform::host {

namespace {

// Set-1 make codes by host key position (SDL scan codes follow the physical
// keys of a US layout, so a PC's codes map one to one whatever the layout).
// Keys that a PC sends with an E0 prefix come as their unprefixed twins,
// which is what a key table indexed by the low seven bits records.
struct KeyMapping {
    SDL_Scancode host;
    uint8_t pc;
};
constexpr KeyMapping KEY_MAP[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F12, 0x58},
    // E0-prefixed on a PC.
    {SDL_SCANCODE_KP_ENTER, 0x1C},
    {SDL_SCANCODE_RCTRL, 0x1D},
    {SDL_SCANCODE_KP_DIVIDE, 0x35},
    {SDL_SCANCODE_RALT, 0x38},
    {SDL_SCANCODE_HOME, 0x47},
    {SDL_SCANCODE_UP, 0x48},
    {SDL_SCANCODE_PAGEUP, 0x49},
    {SDL_SCANCODE_LEFT, 0x4B},
    {SDL_SCANCODE_RIGHT, 0x4D},
    {SDL_SCANCODE_END, 0x4F},
    {SDL_SCANCODE_DOWN, 0x50},
    {SDL_SCANCODE_PAGEDOWN, 0x51},
    {SDL_SCANCODE_INSERT, 0x52},
    {SDL_SCANCODE_DELETE, 0x53},
};

uint8_t pc_scan_code(SDL_Scancode key) {
    for (const auto& k : KEY_MAP) {
        if (k.host == key) return k.pc;
    }
    return 0;
}

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* picture = nullptr;  // the display picture at its own size
    SDL_Texture* scaled = nullptr;   // the picture enlarged by whole factors
    int picture_w = 0, picture_h = 0;
    int scaled_w = 0, scaled_h = 0;
    int max_texture = 0;  // largest texture side, 0 = no limit known
    int held[128] = {};   // host keys down, per PC scan code
    bool focused = true;  // until the window hears otherwise
    bool escape_held = false;
};
WindowState w;

// What happens when the window or its display goes away under SDL (see
// x11_watch.h): the window closed. Escape is held, the UI loop stops
// drawing, and the program leaves through its own exit sequence.
Machine* ui_machine = nullptr;
const std::atomic<bool>* ui_program_done = nullptr;
void (*leave_after_loss)() = nullptr;

// The display's connection broke: this must not return (see x11_watch.h).
[[noreturn]] void on_display_broken() {
    if (ui_machine) ui_machine->hold_escape();
    while (ui_program_done && !ui_program_done->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (leave_after_loss) leave_after_loss();
    std::fflush(stdout);
    std::_Exit(1);
}

void destroy_textures() {
    if (w.scaled) SDL_DestroyTexture(w.scaled);
    if (w.picture) SDL_DestroyTexture(w.picture);
    w.scaled = w.picture = nullptr;
    w.picture_w = w.picture_h = w.scaled_w = w.scaled_h = 0;
}

// Loads a display picture into the picture texture, remaking it when the
// size changed.
bool upload(const DisplayFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return false;
    if (!w.picture || frame.width != w.picture_w || frame.height != w.picture_h) {
        destroy_textures();
        w.picture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                      frame.width, frame.height);
        if (!w.picture) return false;
        SDL_SetTextureScaleMode(w.picture, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(w.picture, SDL_BLENDMODE_NONE);
        w.picture_w = frame.width;
        w.picture_h = frame.height;
    }
    return SDL_UpdateTexture(w.picture, nullptr, frame.pixels.data(), frame.width * 4) == 0;
}

// The largest 4:3 rectangle centred in the output.
SDL_Rect screen_area() {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(w.renderer, &out_w, &out_h);
    SDL_Rect r;
    if (int64_t(out_w) * 3 > int64_t(out_h) * 4) {
        r.h = out_h;
        r.w = out_h * 4 / 3;
    } else {
        r.w = out_w;
        r.h = out_w * 3 / 4;
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

// The smallest whole factor that makes `size` cover `target`, within the
// renderer's texture limit.
int whole_factor(int target, int size) {
    int k = std::max(1, (target + size - 1) / size);
    if (w.max_texture > 0) k = std::max(1, std::min(k, w.max_texture / size));
    return k;
}

// Sharp scaling: the picture is enlarged by whole factors with nearest
// neighbour, so every source pixel becomes an even block, and only the last
// step to the 4:3 area (less than one factor either way) is filtered.
void draw() {
    SDL_SetRenderTarget(w.renderer, nullptr);
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    if (!w.picture) return;
    SDL_Rect area = screen_area();
    if (area.w <= 0 || area.h <= 0) return;
    int sw = w.picture_w * whole_factor(area.w, w.picture_w);
    int sh = w.picture_h * whole_factor(area.h, w.picture_h);
    if (SDL_RenderTargetSupported(w.renderer) && (!w.scaled || sw != w.scaled_w || sh != w.scaled_h)) {
        if (w.scaled) SDL_DestroyTexture(w.scaled);
        w.scaled = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, sw, sh);
        if (w.scaled) {
            SDL_SetTextureScaleMode(w.scaled, SDL_ScaleModeLinear);
            SDL_SetTextureBlendMode(w.scaled, SDL_BLENDMODE_NONE);
        }
        w.scaled_w = sw;
        w.scaled_h = sh;
    }
    if (w.scaled && SDL_SetRenderTarget(w.renderer, w.scaled) == 0) {
        SDL_RenderCopy(w.renderer, w.picture, nullptr, nullptr);
        SDL_SetRenderTarget(w.renderer, nullptr);
        SDL_RenderCopy(w.renderer, w.scaled, nullptr, &area);
    } else {
        SDL_RenderCopy(w.renderer, w.picture, nullptr, &area);  // no render targets: nearest only
    }
}

void toggle_fullscreen() {
    bool full = SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

int refresh_rate() {
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(w.window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
        return mode.refresh_rate;
    }
    return 60;
}

// SDL's own drivers that show nothing.
bool invisible_driver(const char* name) {
    return name && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

// Without a runtime folder the Wayland client library can find no server
// (unless WAYLAND_DISPLAY names its socket by a full path) and says so on
// standard error before SDL moves on to the next driver.
bool wayland_reachable() {
    const char* socket = SDL_getenv("WAYLAND_DISPLAY");
    if (socket && socket[0] == '/') return true;
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    return runtime && runtime[0] != '\0';
}

// Unless the user chose a driver, SDL tries its drivers in its own order
// without the invisible ones and without Wayland where it cannot connect;
// false when no driver is left that could show a window.
bool choose_video_drivers() {
    if (SDL_getenv("SDL_VIDEODRIVER")) return true;
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || invisible_driver(name)) continue;
        if (std::strcmp(name, "wayland") == 0 && !wayland_reachable()) continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    if (list.empty()) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, list.c_str());
    return true;
}

}  // namespace

bool open_window(const WindowOptions& options) {
    // Before SDL's video starts, so that SDL's own handler passes X errors on.
    watch_x_errors();
    leave_after_loss = options.leave;
    if (!choose_video_drivers() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // A driver the user named says why it failed; SDL's own list only
        // says that none of them found a display.
        std::fprintf(stderr, "%s: cannot open a window (%s); --headless runs without one.\n", options.title,
                     SDL_getenv("SDL_VIDEODRIVER") ? SDL_GetError() : "no display found");
        return false;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w.window = SDL_CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                320 * options.scale, 240 * options.scale, flags);
    if (w.window) {
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
        if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!w.renderer) {
        std::fprintf(stderr, "%s: cannot open a window (%s); --headless runs without one.\n", options.title,
                     SDL_GetError());
        close_window();
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(w.renderer, &info) == 0) {
        w.max_texture = std::min(info.max_texture_width, info.max_texture_height);
    }
    watch_x_window(w.window, on_display_broken);
    SDL_SetWindowMinimumSize(w.window, 320, 240);
    if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput();  // keys only: no input method windows
    draw();
    SDL_RenderPresent(w.renderer);
    return true;
}

void run_window(Machine& machine, const std::atomic<bool>& program_done) {
    using Clock = std::chrono::steady_clock;
    // The loop wakes once per host refresh to look for a new picture and
    // draws only when there is one (or the window needs it); the present
    // then waits for vsync. Where presents return at once (no vsync, a
    // hidden window) the wake-ups alone keep it to the refresh rate.
    const auto period = std::chrono::nanoseconds(NS_PER_SECOND / uint64_t(refresh_rate()));
    auto next_look = Clock::now();
    bool dirty = true;
    uint64_t shown_serial = 0;

    auto release_all = [&] {
        for (int scan = 0; scan < 128; ++scan) {
            if (w.held[scan]) machine.host_key(uint8_t(scan), false);
            w.held[scan] = 0;
        }
    };

    ui_machine = &machine;
    ui_program_done = &program_done;
    auto close = [&] {
        // Escape stays down until the program has gone through its own exit.
        if (!w.escape_held) machine.hold_escape();
        w.escape_held = true;
    };

    auto handle = [&](const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: close(); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) w.focused = true;
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                w.focused = false;
                release_all();
            }
            dirty = true;  // exposed, resized, shown: draw again
            break;
        case SDL_RENDER_TARGETS_RESET: dirty = true; break;
        case SDL_RENDER_DEVICE_RESET:
            destroy_textures();
            shown_serial = 0;
            dirty = true;
            break;
        case SDL_KEYDOWN: {
            SDL_Scancode key = e.key.keysym.scancode;
            if (e.key.repeat) break;  // the virtual keyboard repeats by itself
            // Without a window manager X can send keys to a window
            // without focus; they are not meant for the program.
            if (!w.focused) break;
            bool enter = key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
            if (key == SDL_SCANCODE_F11 || (enter && (e.key.keysym.mod & KMOD_ALT))) {
                toggle_fullscreen();
                break;
            }
            uint8_t scan = pc_scan_code(key);
            if (scan && w.held[scan]++ == 0) machine.host_key(scan, true);
            break;
        }
        case SDL_KEYUP: {
            uint8_t scan = pc_scan_code(e.key.keysym.scancode);
            if (scan && w.held[scan] > 0 && --w.held[scan] == 0) machine.host_key(scan, false);
            break;
        }
        default: break;
        }
    };

    while (!program_done.load()) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_look - Clock::now());
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, int(std::clamp<int64_t>(wait.count(), 0, 100)))) {
            handle(e);
            while (SDL_PollEvent(&e)) handle(e);
        }
        if (x_window_lost()) {
            // Nothing left to draw into; the program is on its way out.
            close();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        auto now = Clock::now();
        if (now < next_look) continue;
        next_look = std::max(next_look + period, now);

        DisplayFrame frame = machine.latest_display();
        if (frame.serial != shown_serial && upload(frame)) {
            shown_serial = frame.serial;
            dirty = true;
        }
        if (!dirty) continue;
        draw();
        SDL_RenderPresent(w.renderer);
        dirty = false;
    }
}

void close_window() {
    ui_machine = nullptr;
    ui_program_done = nullptr;
    destroy_textures();
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w = WindowState{};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace platform::host
