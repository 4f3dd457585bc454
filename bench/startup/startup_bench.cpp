// The intro's start-up: from the start of main to its first presented frame
// (the opening's first), headless and stepped, with the banner's pause ended
// by Space at 0. Each iteration is a child process forked from this small
// one, so every start-up begins from the state of a program that has just
// started; the child times itself and reports through a pipe. The counters
// also give the virtual time the start-up took (what a real-time run waits
// for the virtual PC besides the host's work).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "intro/intro_main.h"
#include "platform/boot.h"
#include "platform/host/host.h"

namespace {

struct Report {
    double host_ns = 0;
    uint64_t virtual_ns = 0;
};

int report_fd = -1;
std::chrono::steady_clock::time_point started;

void first_present(const platform::DisplayFrame& frame) {
    Report r;
    r.host_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    r.virtual_ns = frame.time_ns;
    if (write(report_fd, &r, sizeof r) != ssize_t(sizeof r)) std::_Exit(3);
    std::_Exit(0);
}

// In the child: what the intro's main does, up to the first present.
[[noreturn]] void start_up(const std::string& sound) {
    started = std::chrono::steady_clock::now();
    std::vector<std::string> args = {"intro", "--headless", "--keys=space@0", "--sound=" + sound};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    platform::host::Options options;
    options.title = "intro";
    if (platform::host::parse_options(int(args.size()), argv.data(), "intro", options) != -1) std::_Exit(2);
    options.settings.echo_console = false;
    platform::boot(options.settings);
    platform::machine().on_present = first_present;
    intro::intro_main();
}

void BM_StartUp(benchmark::State& state, const char* sound) {
    std::vector<double> host_ms, virtual_ms;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            report_fd = fds[1];
            start_up(sound);
        }
        close(fds[1]);
        Report r;
        const bool got = read(fds[0], &r, sizeof r) == ssize_t(sizeof r);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the start-up did not reach its first frame");
            return;
        }
        state.SetIterationTime(r.host_ns / 1e9);
        host_ms.push_back(r.host_ns / 1e6);
        virtual_ms.push_back(double(r.virtual_ns) / 1e6);
    }
    std::sort(host_ms.begin(), host_ms.end());
    if (!host_ms.empty()) state.counters["median_ms"] = host_ms[host_ms.size() / 2];
    state.counters["virtual_ms"] = virtual_ms.empty() ? 0 : virtual_ms.back();
}
BENCHMARK_CAPTURE(BM_StartUp, gus, "gus")->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUp, sb16, "sb16")->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUp, none, "none")->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
