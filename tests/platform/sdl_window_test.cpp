// The SDL window, driven with synthetic events on SDL's display-less driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/boot.h"
#include "platform/host/window.h"

namespace {

using platform::machine;

// Events from key() and window_event() only wait in SDL's queue until run_window() runs the real
// loop for a short while; the effect is then read back from the machine's keyboard through down(),
// or from the rendered window through pixel(). A test that checks before calling run_window() sees
// the old state.
class SdlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables have to be set before the window opens, because SDL reads them when it
        // picks its video and render drivers. The final 1 replaces a value already in the
        // environment.
        SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_setenv("SDL_RENDER_DRIVER", "software", 1);
        platform::boot(platform::Settings{});
        machine().set_display_consumer(true);
        platform::host::WindowOptions options;
        // The picture test counts on this scale: a 320 × 240 mode then gives a 320 × 240 window,
        // so window and picture pixels match one to one.
        options.scale = 1;
        options.title = "window test";
        // A fatal failure here skips the test body, but TearDown still runs, so close_window() is
        // also called after a failed open.
        ASSERT_TRUE(platform::host::open_window(options));
        window_ = find_window();
        ASSERT_NE(window_, nullptr);
    }

    void TearDown() override { platform::host::close_window(); }

    // open_window() hands back only success or failure, so the window is found by trying SDL's IDs
    // from 1, as 0 is never a valid one. Gives null if none of 1 to 99 exists.
    static SDL_Window* find_window() {
        for (Uint32 id = 1; id < 100; ++id) {
            if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
        }
        return nullptr;
    }

    // Lets the window loop run for a while, handling what was pushed.
    void run_window(int ms = 150) {
        std::atomic<bool> done{false};
        // The loop blocks the calling thread, so a second thread ends it by setting the flag. It
        // captures locals by reference and must be joined before they go out of scope.
        std::thread stop([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            done = true;
        });
        platform::host::run_window(machine(), done);
        stop.join();
    }

    void key(SDL_Scancode code, bool down, bool repeat = false, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(window_);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        // Only the scan code is filled in; the key symbol stays 0, so the expected results cannot
        // depend on the host's layout.
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        // SDL copies the event into its queue, so the local may go away at once.
        SDL_PushEvent(&e);
    }

    void window_event(SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window_);
        e.window.event = id;
        SDL_PushEvent(&e);
    }

    static bool down(uint8_t scan) {
        std::lock_guard lock(machine().device_mutex);
        return machine().keyboard.is_down(scan);
    }

    // Shows a 320 × 240 × 32 VBE picture: left half red, right half blue.
    static void show_halves() {
        const platform::VbeModeSpec* mode = nullptr;
        for (const auto& m : machine().vbe.modes()) {
            if (m.width == 320 && m.height == 240 && m.bits == 32) mode = &m;
        }
        ASSERT_NE(mode, nullptr);
        {
            std::lock_guard lock(machine().device_mutex);
            // A failed assertion leaves only this helper, not the test that called it.
            ASSERT_TRUE(machine().vbe.set_mode(uint16_t(mode->number | platform::VbeAdapter::MODE_LFB)));
            machine().vga.set_vbe_mode();
            // Rows follow each other without padding: 320 pixels of 4 bytes make 1280 bytes a row,
            // so p simply keeps advancing.
            uint8_t* p = machine().vbe.memory();
            for (int y = 0; y < 240; ++y) {
                for (int x = 0; x < 320; ++x, p += 4) {
                    p[0] = x < 160 ? 0 : 255;  // blue
                    p[1] = 0;                  // green
                    p[2] = x < 160 ? 255 : 0;  // red
                    p[3] = 0;
                }
            }
        }
        machine().publish_display(true);
    }

    // The colour at a window pixel, 0xRRGGBB.
    uint32_t pixel(int x, int y) {
        SDL_Renderer* r = SDL_GetRenderer(window_);
        SDL_Rect rect{x, y, 1, 1};
        uint32_t v = 0;
        EXPECT_EQ(SDL_RenderReadPixels(r, &rect, SDL_PIXELFORMAT_RGB888, &v, 4), 0) << SDL_GetError();
        // The format keeps the colour in the low 24 bits; the mask drops the unused top byte.
        return v & 0xFFFFFF;
    }

    SDL_Window* window_ = nullptr;
};

TEST_F(SdlWindow, HostKeysArriveAsPcScanCodes) {
    struct Case {
        SDL_Scancode host;
        uint8_t pc;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02},     {SDL_SCANCODE_GRAVE, 0x29},
        {SDL_SCANCODE_SPACE, 0x39},  {SDL_SCANCODE_A, 0x1E},     {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_LALT, 0x38},
        {SDL_SCANCODE_F1, 0x3B},     {SDL_SCANCODE_F10, 0x44},   {SDL_SCANCODE_BACKSPACE, 0x0E},
        {SDL_SCANCODE_SLASH, 0x35},  {SDL_SCANCODE_TAB, 0x0F},   {SDL_SCANCODE_RETURN, 0x1C},
    };
    // All the keys go down before the first check, so they must be held together without
    // disturbing one another.
    for (const auto& c : cases) key(c.host, true);
    run_window();
    for (const auto& c : cases) EXPECT_TRUE(down(c.pc)) << "scan code " << int(c.pc);
    for (const auto& c : cases) key(c.host, false);
    run_window();
    for (const auto& c : cases) EXPECT_FALSE(down(c.pc)) << "scan code " << int(c.pc);
}

TEST_F(SdlWindow, RepeatsAndTheFullscreenKeysStayOnTheHost) {
    key(SDL_SCANCODE_B, true, /*repeat=*/true);  // a repeat without a press
    key(SDL_SCANCODE_F11, true);
    key(SDL_SCANCODE_F11, false);
    key(SDL_SCANCODE_RETURN, true, false, KMOD_LALT);  // Alt+Enter
    key(SDL_SCANCODE_RETURN, false, false, KMOD_LALT);
    run_window();
    // B was never released, so a repeat passed on as a press would still show here.
    EXPECT_FALSE(down(0x30));
    EXPECT_FALSE(down(0x57));
    EXPECT_FALSE(down(0x1C));
}

TEST_F(SdlWindow, LosingFocusReleasesEveryKeyAndIgnoresKeysUntilItReturns) {
    key(SDL_SCANCODE_A, true);
    key(SDL_SCANCODE_RSHIFT, true);
    run_window();
    ASSERT_TRUE(down(0x1E));
    // Queue order matters: the loss of focus must come before the S press handled in the same run.
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    key(SDL_SCANCODE_S, true);  // typed into another window
    run_window();
    EXPECT_FALSE(down(0x1E));
    EXPECT_FALSE(down(0x36));
    EXPECT_FALSE(down(0x1F));
    // The release that comes later changes nothing; keys work again once
    // the window has focus.
    key(SDL_SCANCODE_A, false);
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    key(SDL_SCANCODE_S, true);
    run_window();
    EXPECT_FALSE(down(0x1E));
    EXPECT_TRUE(down(0x1F));
}

TEST_F(SdlWindow, ClosingHoldsEscapeWhileTheWindowKeepsRunning) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_ESCAPE, false);  // a real Escape tap does not undo the hold
    run_window();
    EXPECT_TRUE(down(0x01));
    // A second run after the quit event shows that the loop still delivers new keys.
    key(SDL_SCANCODE_X, true);
    run_window();
    EXPECT_TRUE(down(0x2D));
}

TEST_F(SdlWindow, PictureFillsTheLargest43AreaWithBlackBarsBeside) {
    show_halves();
    run_window();
    // 320 × 240 window: the picture fills it.
    EXPECT_EQ(pixel(2, 120), 0xFF0000u);
    EXPECT_EQ(pixel(317, 120), 0x0000FFu);
    EXPECT_EQ(pixel(150, 2), 0xFF0000u);
    // 480 × 240: 320 wide in the middle, pillars of 80 on both sides.
    SDL_SetWindowSize(window_, 480, 240);
    window_event(SDL_WINDOWEVENT_SIZE_CHANGED);
    run_window();
    EXPECT_EQ(pixel(40, 120), 0x000000u);
    // The picture spans x = 80 to 399, so 84 is its fifth column, in the red half, and 395 maps to
    // picture column 315, in the blue half.
    EXPECT_EQ(pixel(84, 120), 0xFF0000u);
    EXPECT_EQ(pixel(395, 120), 0x0000FFu);
    EXPECT_EQ(pixel(440, 120), 0x000000u);
    // 320 × 400: 240 tall in the middle, bars of 80 above and below.
    SDL_SetWindowSize(window_, 320, 400);
    window_event(SDL_WINDOWEVENT_SIZE_CHANGED);
    run_window();
    EXPECT_EQ(pixel(100, 40), 0x000000u);
    EXPECT_EQ(pixel(100, 84), 0xFF0000u);
    // The picture spans y = 80 to 319, so 84 and 315 lie just inside its top and bottom edges.
    EXPECT_EQ(pixel(300, 315), 0x0000FFu);
    EXPECT_EQ(pixel(100, 360), 0x000000u);
}

}  // namespace
