// Whole-file reads; writes through a temporary file and a rename.
#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace cli {

namespace {

// err is 0 when a callback returned false with no system call having failed, and strerror would
// then report success.
std::string reason(int err) { return err ? std::strerror(err) : "the write failed"; }

// The process's umask without changing it (umask() can only be read by
// setting it, which races with other threads creating files).
mode_t file_mode() {
    // Read once, on first use, so a later change of the umask isn't noticed. Initialising a static
    // local is thread-safe.
    static const mode_t mode = [] {
        // Used if /proc can't be read or has no such line.
        mode_t mask = 022;
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            // Skips the six characters of "Umask:"; strtoul passes over the tab and reads octal. A
            // mask of 0022 gives the mode 0644.
            if (line.rfind("Umask:", 0) == 0) mask = mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// Runs `write` on a stream of the open descriptor and closes it; false with
// errno's reason.
bool write_stream(int fd, const std::function<bool(std::FILE*)>& write, int& err) {
    // Takes over the descriptor: it is closed on every path, so callers must not close it again.
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        err = errno;
        close(fd);
        return false;
    }
    // Cleared so that an old error isn't blamed for a callback that simply returns false.
    errno = 0;
    bool ok = write(f);
    err = ok ? 0 : errno;
    // Small writes may still sit in the buffer, so a full disk can show up only here. The first
    // error found is kept.
    if (std::fflush(f) != 0 || std::ferror(f)) {
        if (!err) err = errno;
        ok = false;
    }
    if (std::fclose(f) != 0) {
        if (!err) err = errno;
        ok = false;
    }
    return ok;
}

}  // namespace

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // Opening a directory for reading succeeds, so it has to be detected here. st starts zeroed,
    // so if fstat fails neither test below matches.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        error = path + " is a directory";
        return false;
    }
    // Refuses a large regular file before reading any of it. The loop checks again, because a file
    // can grow while it is read.
    if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > MAX_INPUT_BYTES) {
        close(fd);
        error = path + " is larger than 512 MiB";
        return false;
    }
    // A pipe or a device has no size ahead: read until its end, up to the limit.
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is built before close(), which could change errno.
            error = "cannot read " + path + ": " + std::strerror(errno);
            close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0) break;
        // Checked before the insert, so bytes never exceeds the limit. A file of exactly that size
        // is accepted.
        if (bytes.size() + size_t(n) > MAX_INPUT_BYTES) {
            close(fd);
            bytes.clear();
            error = path + " is larger than 512 MiB";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    return true;
}

bool write_file_with(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string& error) {
    // A link is followed: the file it names is replaced, the link stays.
    std::string target = path;
    struct stat st {};
    // lstat is needed because stat would look through the link and never report one.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        std::filesystem::path resolved = std::filesystem::canonical(path, ec);
        if (!ec) target = resolved.string();
    }
    int err = 0;
    // If stat fails, as it does for a file that doesn't exist yet, the code goes on to create one.
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            error = "cannot write " + path + ": it is a directory";
            return false;
        }
        // A device or a pipe (/dev/stdout) is written as it is: it cannot be
        // replaced by a rename.
        int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || !write_stream(fd, write, err)) {
            error = "cannot write " + path + ": " + reason(fd < 0 ? errno : err);
            return false;
        }
        return true;
    }
    // Placed beside the target so that the rename stays within one file system. mkstemp overwrites
    // the X's in this string with the name it chose.
    std::string temporary = target + ".tmp-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file readable by its owner only; this gives it the mode of an ordinary
    // new file. The mode of a file being replaced isn't carried over.
    fchmod(fd, file_mode());
    bool ok = write_stream(fd, write, err);
    // The rename comes only after everything is written and closed, so until then the old file
    // keeps its full contents.
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        unlink(temporary.c_str());
        error = "cannot write " + path + ": " + reason(err);
    }
    return ok;
}

bool write_file(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    return write_file_with(
        path,
        [&](std::FILE* f) {
            // An empty span may have a null data pointer, so fwrite is skipped and the result is
            // an empty file.
            return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        },
        error);
}

bool write_file(const std::string& path, const std::string& text, std::string& error) {
    return write_file(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

// Every temporary file is written before the first rename. An error in that stage returns with no
// target changed, as the OutputFile destructors remove the temporaries. Once the commits begin,
// files already renamed stay renamed.
bool write_files(std::span<const FileBytes> files, std::string& error) {
    std::vector<std::unique_ptr<OutputFile>> outputs;
    std::vector<const FileBytes*> direct;  // devices and pipes, which no rename can replace
    for (const FileBytes& f : files) {
        struct stat st {};
        if (stat(f.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            if (S_ISDIR(st.st_mode)) {
                error = "cannot write " + f.path + ": it is a directory";
                return false;
            }
            direct.push_back(&f);
            continue;
        }
        auto out = std::make_unique<OutputFile>();
        if (!out->open(f.path, error)) return false;
        errno = 0;
        // Flushing here brings out a full disk while every target is still untouched.
        if ((!f.bytes.empty() &&
             std::fwrite(f.bytes.data(), 1, f.bytes.size(), out->stream()) != f.bytes.size()) ||
            std::fflush(out->stream()) != 0) {
            error = "cannot write " + f.path + ": " + reason(errno);
            return false;
        }
        outputs.push_back(std::move(out));
    }
    for (auto& out : outputs) {
        if (!out->commit(error)) return false;
    }
    // Devices and pipes come last because what is sent to them can't be taken back.
    for (const FileBytes* f : direct) {
        if (!write_file(f->path, f->bytes, error)) return false;
    }
    return true;
}

// An output that was never committed disappears, which makes an early return enough to cancel it.
OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::string& error) {
    // Reopening drops an earlier output that wasn't committed.
    discard();
    path_ = target_ = path;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        std::filesystem::path resolved = std::filesystem::canonical(path, ec);
        if (!ec) target_ = resolved.string();
    }
    if (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "cannot write " + path + ": it is not a regular file";
        return false;
    }
    temporary_ = target_ + ".tmp-XXXXXX";
    int fd = mkstemp(temporary_.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    fchmod(fd, file_mode());
    // The '+' also lets the caller read back what it has written.
    file_ = fdopen(fd, "w+b");
    if (!file_) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        unlink(temporary_.c_str());
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    // A second commit ends here too, because the first one clears file_.
    if (!file_) {
        error = "cannot write " + path_ + ": it was not opened";
        return false;
    }
    errno = 0;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    int err = ok ? 0 : errno;
    // fclose stands first in the condition so that the stream is closed even after a failed flush,
    // whose error is then kept.
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        err = errno;
    }
    file_ = nullptr;
    if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temporary_.c_str());
        error = "cannot write " + path_ + ": " + reason(err);
    }
    // By now the temporary has been renamed or removed, so discard() must not unlink that name
    // again.
    temporary_.clear();
    return ok;
}

// Can be called repeatedly: each part is cleared once released.
void OutputFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace cli
