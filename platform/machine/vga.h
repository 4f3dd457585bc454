// The VGA: video mode state, the DAC palette, the input status register with
// its vertical retrace bit, the text screen at B8000h and the 64 KiB window
// at A0000h.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/device.h"

namespace platform {

class Ram;

enum class VideoMode : uint8_t {
    Text,   // 80 columns × 25 or 50 rows at B8000h
    Vga13,  // 320 × 200 × 256 colours at A0000h
    Vbe,    // a mode of the VBE adapter
};

class Vga : public Device {
public:
    static constexpr uint16_t DAC_READ_INDEX = 0x3C7;
    static constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
    static constexpr uint16_t DAC_DATA = 0x3C9;
    static constexpr uint16_t INPUT_STATUS = 0x3DA;
    static constexpr uint8_t STATUS_RETRACE = 0x08;
    static constexpr uint8_t STATUS_BLANK = 0x01;

    static constexpr uint32_t TEXT_MEMORY = 0xB8000;
    static constexpr uint32_t GRAPHICS_WINDOW = 0xA0000;
    static constexpr int TEXT_COLUMNS = 80;

    // 70 Hz refresh; the retrace bit is set through the vertical blanking
    // interval, 45 of the 449 lines of a frame.
    static constexpr uint64_t FRAME_NS_NUMERATOR = 1'000'000'000;
    static constexpr uint64_t FRAMES_PER_SECOND = 70;
    static constexpr uint64_t BLANK_LINES = 45;
    static constexpr uint64_t TOTAL_LINES = 449;

    // The text screen and the graphics window are the machine's memory.
    explicit Vga(Ram& ram) : ram_(&ram) {}

    void attach(PortBus& bus) override;
    void reset() override;
    // The next edge of the retrace bit.
    uint64_t next_event() const override { return next_edge(now_); }
    void advance(uint64_t now) override { now_ = now; }

    // Retrace state at a virtual time, and the next time it changes.
    static bool in_retrace(uint64_t now);
    static uint64_t next_edge(uint64_t now);

    // Mode set by the video BIOS.
    void set_text_mode(int rows);
    void set_mode13();
    void set_vbe_mode();
    VideoMode mode() const { return mode_; }
    int text_rows() const { return text_rows_; }

    // The BIOS teletype: writes one character at the cursor with the given
    // attribute; CR, LF, BS and BEL behave as on a PC console.
    void teletype(uint8_t ch, uint8_t attribute = 0x07);
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_col_; }
    void set_cursor(int row, int column);

    const std::array<uint8_t, 768>& dac() const { return dac_; }
    const Ram& ram() const { return *ram_; }

    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

private:
    void clear_text();
    void scroll_up();

    Ram* ram_;
    VideoMode mode_ = VideoMode::Text;
    int text_rows_ = 25;
    int cursor_row_ = 0, cursor_col_ = 0;
    std::array<uint8_t, 768> dac_{};    // 6-bit red, green, blue per entry
    int dac_write_ = 0, dac_read_ = 0;  // entry × 3 + component
    uint64_t now_ = 0;
};

}  // namespace platform
