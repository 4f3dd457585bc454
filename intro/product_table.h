// The product table of the glows and the flash: every a × b of two bytes.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

// 256 × 256 unsigned 16-bit products; entry (a, b) at index a × 256 + b
// holds a × b. Built once at start-up, in memory the caller owns.
struct ProductTable {
    std::array<uint16_t, 256 * 256> entries;

    // a and b are bytes (0..255).
    uint16_t operator()(uint32_t a, uint32_t b) const { return entries[a << 8 | b]; }
};
static_assert(sizeof(ProductTable) == 131072, "the table is one 128 KiB block");

void build_product_table(ProductTable& table);

}  // namespace intro
