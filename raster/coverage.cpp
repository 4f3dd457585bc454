// The coverage of the frame's pixels during a near-to-far draw pass.
#include "raster/coverage.h"

#include <cstring>

namespace raster {

Coverage coverage{};

void coverage_start() {
    std::memset(coverage.rows, 0, sizeof coverage.rows);
    coverage.on = true;
}

void coverage_stop() { coverage.on = false; }

}  // namespace raster
