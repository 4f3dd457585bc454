// Whole-file reads, and writes that never leave a partial file under the
// name asked for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace cli {

// Files above this size are refused rather than read.
constexpr uint64_t MAX_INPUT_BYTES = uint64_t(512) << 20;

// Reads the whole file. False with the reason in `error`: the path is a
// directory, cannot be opened or read, or is larger than MAX_INPUT_BYTES.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Writes the file `path` through `write` (false from it is a failure):
// into a temporary file in the same folder first, which takes the name
// `path` only once everything is written and closed. On a failure the
// temporary file is removed, `path` is left as it was, and `error` says
// why ("cannot write PATH: reason").
bool write_file_with(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string& error);
bool write_file(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

// One file of a set written together.
struct FileBytes {
    std::string path;
    std::span<const uint8_t> bytes;
};

// Writes every file of the set, each through a temporary file as
// write_file does; the files take their names only once all of them are
// written, so a failure leaves none of them changed (the error names the
// file at fault). A device or a pipe among them is written last, directly.
bool write_files(std::span<const FileBytes> files, std::string& error);

// A file written bit by bit over a long run (a recording): open() creates a
// temporary file in the folder of `path`, commit() gives it the name `path`
// once it is whole. Without a commit (a failure, or the object destroyed
// first) the temporary file is removed and `path` stays as it was.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path, std::string& error);
    std::FILE* stream() const { return file_; }
    bool is_open() const { return file_ != nullptr; }
    // Flushes, closes and renames; false with the reason ("cannot write PATH: ...").
    bool commit(std::string& error);
    // Closes and removes the temporary file.
    void discard();

private:
    std::FILE* file_ = nullptr;
    std::string path_, target_, temporary_;
};
bool write_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace cli
