// Console output through DOS, before and after graphics.
#pragma once

#include <cstdint>
#include <string_view>

namespace display {

// Writes a code page 437 text that ends with "$" (not printed) through DOS
// function 09h. The text is copied into conventional memory first, in
// pieces when it is long.
void print_dos_string(const uint8_t* text);

// Prints a text (no "$" in it) as it stands, and one followed by CR LF.
void print_text(std::string_view text);
void print_line(std::string_view line);

}  // namespace display
