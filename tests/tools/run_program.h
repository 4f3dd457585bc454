// Runs a program of the build tree as a user would: its own process, its
// standard output and error through pipes, its exit code; optionally with a
// limit on the size of the files it writes (a full disk, seen from inside).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace tools_test {

struct Outcome {
    int code = -1;  // exit code; -1 when ended by a signal
    std::string out, err;
};

struct Launch {
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
    std::string out, err;
};

// The path of a program of the build tree ("intro", "tools/xm2mod/xm2mod").
inline std::string program_path(const std::string& name) {
    return std::string(INTRO_BINARY_DIR) + "/" + name;
}

// Starts `argv` (argv[0] a path). `file_limit` >= 0 caps every file the
// program writes at that many bytes; writes beyond fail with EFBIG. `env`
// changes the program's environment: "NAME=value" sets, "NAME" removes.
inline Launch start(const std::vector<std::string>& argv, long file_limit = -1,
                    const std::vector<std::string>& env = {}) {
    int out[2], err[2];
    Launch l;
    if (pipe(out) != 0 || pipe(err) != 0) return l;
    l.pid = fork();
    if (l.pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        if (file_limit >= 0) {
            rlimit r{rlim_t(file_limit), rlim_t(file_limit)};
            setrlimit(RLIMIT_FSIZE, &r);
            signal(SIGXFSZ, SIG_IGN);
        }
        for (const std::string& e : env) {
            const size_t eq = e.find('=');
            if (eq == std::string::npos) {
                unsetenv(e.c_str());
            } else {
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    l.out_fd = out[0];
    l.err_fd = err[0];
    return l;
}

// Reads what the program wrote until `until` says stop or both pipes end.
template <class Until>
void read_output(Launch& l, Until until, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((l.out_fd >= 0 || l.err_fd >= 0) && !until() && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{l.out_fd, POLLIN, 0}, {l.err_fd, POLLIN, 0}};
        if (poll(fds, 2, 100) <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            int& fd = k == 0 ? l.out_fd : l.err_fd;
            if (fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd);
                fd = -1;
            } else {
                (k == 0 ? l.out : l.err).append(buffer, size_t(n));
            }
        }
    }
}

// Waits (up to `timeout`) until the standard output holds `text`.
inline bool wait_for_output(Launch& l, const std::string& text,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    read_output(
        l, [&] { return l.out.find(text) != std::string::npos; }, timeout);
    return l.out.find(text) != std::string::npos;
}

// Reads the rest of the output and waits for the program to end; a program
// still running after `timeout` is killed (and reported as -1).
inline Outcome finish(Launch& l, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    read_output(
        l, [] { return false; }, timeout);
    if (l.out_fd >= 0 || l.err_fd >= 0) kill(l.pid, SIGKILL);
    if (l.out_fd >= 0) close(l.out_fd);
    if (l.err_fd >= 0) close(l.err_fd);
    int status = 0;
    waitpid(l.pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, l.out, l.err};
}

inline Outcome run(const std::vector<std::string>& argv, long file_limit = -1) {
    Launch l = start(argv, file_limit);
    return finish(l);
}

}  // namespace tools_test
