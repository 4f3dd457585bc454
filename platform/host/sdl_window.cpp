// The SDL2 window (stand-in: opens nothing until the real one lands).
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/host/window.h"

namespace platform::host {

bool open_window(const WindowOptions&) { return false; }

void run_window(Machine&, const std::atomic<bool>& program_done) {
    while (!program_done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void close_window() {}

}  // namespace platform::host
