// The keyboard: the key-down table kept by the IRQ 1 handler.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// Indexed by PC set-1 scan code; 1 while the key is held. Written by the
// keyboard interrupt, read by the program without locks.
extern std::atomic<uint8_t> KeyTable[128];

// Take over IRQ 1 with the table's handler, and give it back.
void keyboard_install();
void keyboard_remove();

// Scan codes (make codes) of the keys the program names.
constexpr uint8_t SCAN_ESCAPE = 0x01;
constexpr uint8_t SCAN_1 = 0x02;
constexpr uint8_t SCAN_A = 0x1E;
constexpr uint8_t SCAN_Z = 0x2C;
constexpr uint8_t SCAN_X = 0x2D;
constexpr uint8_t SCAN_C = 0x2E;
constexpr uint8_t SCAN_V = 0x2F;
constexpr uint8_t SCAN_B = 0x30;
constexpr uint8_t SCAN_N = 0x31;
constexpr uint8_t SCAN_SPACE = 0x39;

// Keyboard controller data port: the last scan code it delivered.
constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;

}  // namespace platform
