// Console output through DOS.
#include "display/console.h"

#include <algorithm>
#include <cstring>

#include "platform/realmode.h"
#include "platform/system.h"

namespace display {

namespace {

// Prints `n` bytes (no "$" among them) from conventional memory.
void print_piece(const uint8_t* text, uint32_t n) {
    platform::TransferBuffer buffer = platform::transfer_buffer();
    std::memcpy(buffer.address, text, n);
    // Function 09h prints up to the first "$", so the mark goes right behind the copy; callers
    // keep n at TRANSFER_BYTES - 1 or less to leave room for it.
    buffer.address[n] = '$';
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x0900);
    // DS:DX form of the linear address: 0x12345 becomes segment 0x1234, offset 5.
    r.ds = uint16_t(buffer.linear >> 4);
    platform::set_dx(r, uint16_t(buffer.linear & 15));
    platform::real_mode_int(0x21, r);
}

}  // namespace

// The scan for "$" has no limit, so the text must hold one; a text starting with it prints
// nothing.
void print_dos_string(const uint8_t* text) {
    const uint8_t* end = text;
    while (*end != '$') ++end;
    const uint32_t piece = platform::TRANSFER_BYTES - 1;
    while (text < end) {
        uint32_t n = uint32_t(std::min<ptrdiff_t>(end - text, piece));
        print_piece(text, n);
        text += n;
    }
}

// Needs no terminator, and empty text makes no DOS call. A "$" inside would cut off the rest of
// its piece only.
void print_text(std::string_view text) {
    const uint32_t piece = platform::TRANSFER_BYTES - 1;
    while (!text.empty()) {
        uint32_t n = uint32_t(std::min<size_t>(text.size(), piece));
        print_piece(reinterpret_cast<const uint8_t*>(text.data()), n);
        text.remove_prefix(n);
    }
}

void print_line(std::string_view line) {
    print_text(line);
    print_text("\r\n");
}

}  // namespace display
