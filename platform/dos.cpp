// DOS services (INT 21h): print string, terminate, and open/read/seek/close
// on the host files below the program's data folder.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/boot.h"
#include "platform/cp437.h"
#include "platform/dos_internal.h"
#include "platform/memory.h"
#include "platform/realmode.h"
#include "platform/system.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// DOS error codes.
constexpr uint16_t ERROR_FILE_NOT_FOUND = 0x02;
constexpr uint16_t ERROR_TOO_MANY_FILES = 0x04;
constexpr uint16_t ERROR_ACCESS_DENIED = 0x05;
constexpr uint16_t ERROR_INVALID_HANDLE = 0x06;
constexpr uint16_t ERROR_INVALID_ADDRESS = 0x09;
constexpr uint16_t ERROR_INVALID_FUNCTION = 0x01;
constexpr uint16_t ERROR_SEEK = 0x19;

constexpr int FIRST_HANDLE = 5;  // 0..4 are the standard devices
constexpr int MAX_FILES = 20;
constexpr uint32_t MAX_PATH = 128;

std::array<std::FILE*, MAX_FILES> files{};

void fail(RealModeRegisters& r, uint16_t error) {
    set_ax(r, error);
    r.flags |= FLAG_CARRY;
}

void succeed(RealModeRegisters& r, uint16_t ax) {
    set_ax(r, ax);
    r.flags &= uint16_t(~FLAG_CARRY);
}

std::string fold(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
}

// One path component from code page 437 bytes to the host's UTF-8.
std::string component_to_utf8(const std::string& cp437) {
    std::string out;
    for (unsigned char c : cp437) append_cp437_as_utf8(out, c);
    return out;
}

}  // namespace

namespace dos {

std::string resolve_data_path(const std::string& dos_name, const std::string& data_dir) {
    // "data\NAME" (or "data/NAME"), matched without regard to case. Drive
    // letters, "." and ".." and empty components never match, and the file
    // found must lie inside the data folder after symbolic links.
    std::vector<std::string> parts;
    std::string cur;
    for (char c : dos_name) {
        if (c == '\\' || c == '/') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    parts.push_back(cur);
    if (parts.size() < 2 || fold(parts[0]) != "DATA") return {};
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::path(data_dir), ec);
    if (ec || !fs::is_directory(root, ec)) return {};
    fs::path at = root;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.empty() || p == "." || p == ".." || p.find(':') != std::string::npos) return {};
        if (std::any_of(p.begin(), p.end(), [](char c) { return (unsigned char)c < 0x20; })) return {};
        std::string want = fold(component_to_utf8(p));
        fs::path found;
        for (const auto& entry : fs::directory_iterator(at, ec)) {
            if (fold(entry.path().filename().string()) == want) {
                found = entry.path();
                break;
            }
        }
        if (found.empty()) return {};
        at = found;
    }
    fs::path real = fs::weakly_canonical(at, ec);
    if (ec || !fs::is_regular_file(real, ec)) return {};
    auto rel = real.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return {};
    return real.string();
}

void reset() {
    for (auto& f : files) {
        if (f) std::fclose(f);
        f = nullptr;
    }
}

void print(const uint8_t* text, size_t length) {
    std::string utf8;
    {
        std::lock_guard lock(machine().device_mutex);
        for (size_t i = 0; i < length; ++i) {
            machine().vga.teletype(text[i]);
            if (text[i] != '\r') append_cp437_as_utf8(utf8, text[i]);
        }
    }
    if (machine().settings().echo_console) {
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
    }
    machine().publish_display(false);
}

void int21(RealModeRegisters& r) {
    switch (ah(r)) {
    case 0x09: {  // print string at DS:DX up to "$"
        uint32_t start = real_to_linear(r.ds, dx(r));
        const uint8_t* base = conventional(start, 0);
        if (!base) return;
        uint32_t n = 0;
        while (start + n < CONVENTIONAL_SIZE && base[n] != '$') ++n;
        if (start + n >= CONVENTIONAL_SIZE) return;  // no terminator inside memory
        print(base, n);
        return;
    }
    case 0x3D: {  // open DS:DX, AL = access mode
        uint32_t start = real_to_linear(r.ds, dx(r));
        std::string name;
        for (uint32_t i = 0;; ++i) {
            const uint8_t* c = conventional(start + i, 1);
            if (!c || i >= MAX_PATH) return fail(r, ERROR_FILE_NOT_FOUND);
            if (*c == 0) break;
            name.push_back(char(*c));
        }
        if ((al(r) & 7) != 0) return fail(r, ERROR_ACCESS_DENIED);  // read only
        std::string path = resolve_data_path(name, machine().settings().data_dir);
        if (path.empty()) return fail(r, ERROR_FILE_NOT_FOUND);
        auto slot = std::find(files.begin(), files.end(), nullptr);
        if (slot == files.end()) return fail(r, ERROR_TOO_MANY_FILES);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return fail(r, ERROR_FILE_NOT_FOUND);
        *slot = f;
        return succeed(r, uint16_t(FIRST_HANDLE + (slot - files.begin())));
    }
    case 0x3E:    // close BX
    case 0x3F:    // read CX bytes from BX to DS:DX
    case 0x42: {  // seek BX by CX:DX from AL (0 start, 1 current, 2 end)
        int h = bx(r) - FIRST_HANDLE;
        if (h < 0 || h >= MAX_FILES || !files[h]) return fail(r, ERROR_INVALID_HANDLE);
        std::FILE* f = files[h];
        if (ah(r) == 0x3E) {
            std::fclose(f);
            files[h] = nullptr;
            return succeed(r, 0);
        }
        if (ah(r) == 0x3F) {
            uint8_t* dst = conventional(real_to_linear(r.ds, dx(r)), cx(r));
            if (!dst) return fail(r, ERROR_INVALID_ADDRESS);
            size_t got = std::fread(dst, 1, cx(r), f);
            return succeed(r, uint16_t(got));
        }
        int32_t offset = int32_t(uint32_t(cx(r)) << 16 | dx(r));
        int origin = al(r) == 0 ? SEEK_SET : al(r) == 1 ? SEEK_CUR : al(r) == 2 ? SEEK_END : -1;
        if (origin < 0) return fail(r, ERROR_INVALID_FUNCTION);
        if (std::fseek(f, offset, origin) != 0) return fail(r, ERROR_INVALID_FUNCTION);
        long pos = std::ftell(f);
        // DX:AX holds 32 bits: a position the host file reaches beyond
        // them has no value DOS can give.
        if (pos < 0 || uint64_t(pos) > UINT32_MAX) return fail(r, ERROR_SEEK);
        set_dx(r, uint16_t(uint32_t(pos) >> 16));
        return succeed(r, uint16_t(pos));
    }
    case 0x4C:  // terminate with AL
        program_exit(al(r));
    default: return fail(r, ERROR_INVALID_FUNCTION);
    }
}

}  // namespace dos

}  // namespace platform
