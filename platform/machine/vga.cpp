// The VGA.
#include "platform/machine/vga.h"

#include <cstring>

#include "platform/machine/port_bus.h"
#include "platform/machine/ram.h"

namespace platform {

namespace {

// Derives the retrace bit from virtual time alone and keeps the text, cursor and palette state.
// Frame k starts at k × 1000000000 / 70 ns, rounded down, and opens with its blanking interval, so
// in_retrace and next_edge need no stored state; read_port uses the time last given to advance.
// set_cursor and teletype keep the cursor inside the screen, which the cell address relies on.
uint64_t frame_start(uint64_t k) { return k * Vga::FRAME_NS_NUMERATOR / Vga::FRAMES_PER_SECOND; }

// Index of the frame whose period contains `now`.
uint64_t frame_index(uint64_t now) {
    // Rounded frame starts can make this estimate one too low: 14285714 ns gives 0 although frame
    // 1 has just begun, and the loop below corrects it.
    uint64_t k = now * Vga::FRAMES_PER_SECOND / Vga::FRAME_NS_NUMERATOR;
    while (frame_start(k + 1) <= now) ++k;
    while (k > 0 && frame_start(k) > now) --k;
    return k;
}

// Frame 0 lasts 14285714 ns, so its blanking ends at 14285714 × 45 / 449 = 1431753 ns.
uint64_t blank_end(uint64_t k) {
    uint64_t len = frame_start(k + 1) - frame_start(k);
    return frame_start(k) + len * Vga::BLANK_LINES / Vga::TOTAL_LINES;
}

}  // namespace

void Vga::attach(PortBus& bus) {
    auto h = port_handler<Vga, &Vga::read_port, &Vga::write_port>(this);
    bus.attach(DAC_READ_INDEX, DAC_DATA, h);
    // What this port returns changes only at the edges that next_event reports.
    bus.attach(INPUT_STATUS, INPUT_STATUS,
               port_handler<Vga, &Vga::read_port, &Vga::write_port>(this, PollKind::UntilEvent));
}

// The fresh object also zeroes the palette, both DAC indices and the time, but constructing it
// leaves text memory untouched, so the text mode must be set afterwards.
void Vga::reset() {
    *this = Vga(*ram_);
    // The text mode DOS started in: 80 × 25, cleared.
    set_text_mode(25);
}

bool Vga::in_retrace(uint64_t now) { return now < blank_end(frame_index(now)); }

uint64_t Vga::next_edge(uint64_t now) {
    uint64_t k = frame_index(now);
    uint64_t end = blank_end(k);
    // The result is later than now even on an edge: when blanking ends the bit is already clear,
    // and the next change is the start of the next frame.
    return now < end ? end : frame_start(k + 1);
}

void Vga::set_text_mode(int rows) {
    mode_ = VideoMode::Text;
    text_rows_ = rows;
    clear_text();
    set_cursor(0, 0);
}

void Vga::set_mode13() {
    mode_ = VideoMode::Vga13;
    std::memset(ram_->at(GRAPHICS_WINDOW, 65536), 0, 65536);
}

void Vga::set_vbe_mode() { mode_ = VideoMode::Vbe; }

void Vga::clear_text() {
    uint8_t* text = ram_->at(TEXT_MEMORY, TEXT_COLUMNS * 50 * 2);
    for (int i = 0; i < TEXT_COLUMNS * 50; ++i) {
        text[2 * i] = ' ';
        text[2 * i + 1] = 0x07;
    }
}

void Vga::scroll_up() {
    uint8_t* text = ram_->at(TEXT_MEMORY, TEXT_COLUMNS * 50 * 2);
    const int row_bytes = TEXT_COLUMNS * 2;
    // The two ranges overlap, so this has to be memmove. With 25 rows it moves 160 × 24 = 3840
    // bytes.
    std::memmove(text, text + row_bytes, size_t(row_bytes) * (text_rows_ - 1));
    uint8_t* last = text + row_bytes * (text_rows_ - 1);
    for (int c = 0; c < TEXT_COLUMNS; ++c) {
        last[2 * c] = ' ';
        last[2 * c + 1] = 0x07;
    }
}

void Vga::set_cursor(int row, int column) {
    cursor_row_ = row < 0 ? 0 : row >= text_rows_ ? text_rows_ - 1 : row;
    cursor_col_ = column < 0 ? 0 : column >= TEXT_COLUMNS ? TEXT_COLUMNS - 1 : column;
}

void Vga::teletype(uint8_t ch, uint8_t attribute) {
    switch (ch) {
    case '\r': cursor_col_ = 0; return;
    // LF keeps the column and shares the row step below with a character written in column 79.
    case '\n': break;
    case '\b':
        if (cursor_col_ > 0) --cursor_col_;
        return;
    case 0x07: return;  // bell
    default: {
        uint8_t* cell = ram_->at(TEXT_MEMORY + 2 * (cursor_row_ * TEXT_COLUMNS + cursor_col_), 2);
        cell[0] = ch;
        cell[1] = attribute;
        if (++cursor_col_ < TEXT_COLUMNS) return;
        cursor_col_ = 0;
    }
    }
    if (++cursor_row_ >= text_rows_) {
        cursor_row_ = text_rows_ - 1;
        scroll_up();
    }
}

uint8_t Vga::read_port(uint16_t port) {
    switch (port) {
    case INPUT_STATUS: return in_retrace(now_) ? STATUS_RETRACE | STATUS_BLANK : 0;
    case DAC_DATA: {
        uint8_t v = dac_[dac_read_];
        dac_read_ = (dac_read_ + 1) % 768;
        return v;
    }
    case DAC_WRITE_INDEX: return uint8_t(dac_write_ / 3);
    default: return 0xFF;
    }
}

void Vga::write_port(uint16_t port, uint8_t value) {
    switch (port) {
    case DAC_READ_INDEX: dac_read_ = value * 3; break;
    case DAC_WRITE_INDEX: dac_write_ = value * 3; break;
    case DAC_DATA:
        dac_[dac_write_] = value & 0x3F;
        // The index counts components, so three writes fill one entry, and after 767 it wraps to
        // entry 0.
        dac_write_ = (dac_write_ + 1) % 768;
        break;
    default: break;
    }
}

}  // namespace platform
