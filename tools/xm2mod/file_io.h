// Whole-file reads and writes for the module tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tools {

// Files above this size are refused rather than read.
constexpr long MAX_INPUT_BYTES = 512L << 20;

// Finds the length by seeking to the end, so the input must be seekable. On failure the contents
// of out are not to be relied on: it keeps its old bytes if the size check fails, but is already
// resized if the read falls short.
inline bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    // A failed seek yields -1, so the range check below rejects it just like a failed ftell.
    long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && size <= MAX_INPUT_BYTES && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(size_t(size));
        ok = out.empty() || std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    if (!ok) error = size > MAX_INPUT_BYTES ? path + " is larger than 512 MiB" : "cannot read " + path;
    return ok;
}

// Opening with "wb" empties an existing file at once, so a failed write can leave it truncated.
inline bool write_file(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && (data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size());
    // fclose comes first in the condition so it runs even after a short write; buffered bytes may
    // only reach the disk here, so its result counts too.
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

}  // namespace tools
