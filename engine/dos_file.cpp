// File access through DOS: open, size, read and close, with the data passed
// through the engine's 4,096-byte conventional transfer buffer.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/engine_init.h"
#include "engine/load_internal.h"
#include "platform/realmode.h"

namespace engine::loader {

namespace {

// Reads files by issuing DOS calls in real mode. The file name goes out and the data comes back
// through one shared buffer, so each piece is copied away before the next call overwrites it. A
// file is opened, sized if need be, read from its current position and closed. The carry flag
// marks a failed call, with the error code in AX.
constexpr uint16_t DOS_ERROR_FILE_NOT_FOUND = 0x02;
constexpr uint16_t DOS_ERROR_PATH_NOT_FOUND = 0x03;

// Splits the linear address into segment and offset: 0x12345 becomes 0x1234:0x0005. The offset
// stays below 16, so a full piece never runs past the segment's 64 KiB.
void point_at_buffer(platform::RealModeRegisters& r) {
    r.ds = uint16_t(transfer_buffer.linear >> 4);
    platform::set_dx(r, uint16_t(transfer_buffer.linear & 15));
}

// CX:DX, the distance to move, stays zero from the cleared registers, so the resulting position is
// the origin itself.
bool seek(DosFile& file, uint8_t origin, uint32_t& position, uint16_t& error) {
    platform::RealModeRegisters r{};
    platform::set_ax(r, uint16_t(0x4200 | origin));
    platform::set_bx(r, file.handle);
    platform::real_mode_int(0x21, r);
    if (r.flags & platform::FLAG_CARRY) {
        error = platform::ax(r);
        return false;
    }
    position = uint32_t(platform::dx(r)) << 16 | platform::ax(r);
    return true;
}

}  // namespace

bool fail(Problem& problem, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(problem.text, sizeof problem.text, format, args);
    va_end(args);
    return false;
}

bool file_open(DosFile& file, const char* dos_name, const char* who, Problem& problem) {
    // An old handle is forgotten here, not closed, so close a file before reusing its DosFile.
    file = DosFile{};
    if (!transfer_buffer.address) {
        return fail(problem, "%sno transfer buffer for file reads (the engine is not started)", who);
    }
    size_t length = std::strlen(dos_name);
    if (length >= DOS_NAME_BYTES) return fail(problem, "%sthe file name is too long", who);
    std::memcpy(transfer_buffer.address, dos_name, length + 1);
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x3D00);  // open for reading
    point_at_buffer(r);
    platform::real_mode_int(0x21, r);
    if (r.flags & platform::FLAG_CARRY) {
        uint16_t error = platform::ax(r);
        if (error == DOS_ERROR_FILE_NOT_FOUND || error == DOS_ERROR_PATH_NOT_FOUND) {
            return fail(problem, "%sfile not found", who);
        }
        return fail(problem, "%sthe file cannot be opened (DOS error %u)", who, error);
    }
    file.handle = platform::ax(r);
    file.open = true;
    return true;
}

bool file_size(DosFile& file, uint32_t& size, uint16_t& error) {
    uint32_t start = 0;
    error = 0;
    // Seeking to the end yields the size; the second seek rewinds so that file_read starts at the
    // first byte.
    return seek(file, 2, size, error) && seek(file, 0, start, error) && start == 0;
}

uint32_t file_read(DosFile& file, uint8_t* destination, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        // A count of 10,000 is read as 4,096, 4,096 and 1,808.
        uint32_t piece = std::min(count - done, TRANSFER_BUFFER_BYTES);
        platform::RealModeRegisters r{};
        platform::set_ax(r, 0x3F00);
        platform::set_bx(r, file.handle);
        platform::set_cx(r, uint16_t(piece));
        point_at_buffer(r);
        platform::real_mode_int(0x21, r);
        // An error ends the loop just as the end of the file does; in both cases the result is
        // below count.
        if (r.flags & platform::FLAG_CARRY) break;
        uint32_t got = std::min<uint32_t>(platform::ax(r), piece);
        std::memcpy(destination + done, transfer_buffer.address, got);
        done += got;
        if (got < piece) break;  // end of file
    }
    return done;
}

void file_close(DosFile& file) {
    // A repeated close does nothing, which matters because DOS may have given the number to
    // another file.
    if (!file.open) return;
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x3E00);
    platform::set_bx(r, file.handle);
    platform::real_mode_int(0x21, r);
    file.open = false;
}

}  // namespace engine::loader
