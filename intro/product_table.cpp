// The product table.
#include "intro/product_table.h"

namespace intro {

void build_product_table(ProductTable& table) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) table.entries[a << 8 | b] = uint16_t(a * b);
    }
}

}  // namespace intro
