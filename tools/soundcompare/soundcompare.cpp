// soundcompare: compares two renders of the same music (for example the
// GUS path and the Sound Blaster path) without listening: it aligns them by
// their note onsets, says how many onsets of each have a partner in the
// other within a tolerance, and counts clicks (single-frame steps far above
// the sound around them) in each, listing those only one of them has.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/files.h"

namespace {

constexpr const char* PROGRAM = "soundcompare";
constexpr double HOP_S = 0.001;           // onset envelope: 1 ms blocks
constexpr double ONSET_GAP_S = 0.030;     // onsets closer than this are one
constexpr double NOVELTY_BASE_S = 0.020;  // an onset rises above the 20 ms before it
constexpr double CLICK_WINDOW_S = 0.005;  // a click stands out of the 5 ms around it
constexpr double CLICK_RATIO = 8.0;       // ... by this factor in its second difference
constexpr double CLICK_FLOOR = 2000.0;    // and is at least this big (of 32,768)

struct Sound {
    double rate = 0;
    std::vector<double> mono;  // (left + right) / 2
};

uint32_t u32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// 16-bit PCM WAV, mono or stereo.
bool read_wav(const std::string& path, Sound& s, std::string& error) {
    std::vector<uint8_t> b;
    if (!cli::read_file(path, b, error)) return false;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = path + ": not a WAV file";
        return false;
    }
    uint16_t channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = u32(b.data() + at + 4);
        const uint8_t* body = b.data() + at + 8;
        if (size > b.size() - at - 8) size = uint32_t(b.size() - at - 8);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            channels = u16(body + 2);
            s.rate = u32(body + 4);
            bits = u16(body + 14);
            if (u16(body) != 1 || bits != 16 || (channels != 1 && channels != 2) || s.rate == 0) {
                error = path + ": not 16-bit PCM in one or two channels";
                return false;
            }
        } else if (std::memcmp(b.data() + at, "data", 4) == 0 && channels != 0) {
            size_t frames = size / (2u * channels);
            s.mono.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                const uint8_t* f = body + i * 2 * channels;
                double l = int16_t(u16(f)), r = channels == 2 ? int16_t(u16(f + 2)) : l;
                s.mono[i] = (l + r) / 2;
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    error = path + ": no sound data";
    return false;
}

// Onset strength per 1 ms block: the rise of the log energy of the first
// difference (the highs, where attacks show) above the 20 ms before it.
std::vector<double> novelty(const Sound& s) {
    // Block k holds the frames from k ms on, whatever the rate.
    std::vector<double> e;
    for (size_t k = 0;; ++k) {
        size_t from = std::max<size_t>(1, size_t(double(k) * HOP_S * s.rate));
        size_t to = size_t(double(k + 1) * HOP_S * s.rate);
        if (to > s.mono.size() || to <= from) break;
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += (s.mono[i] - s.mono[i - 1]) * (s.mono[i] - s.mono[i - 1]);
        e.push_back(std::log10(1.0 + sum / double(to - from)));
    }
    size_t base = size_t(NOVELTY_BASE_S / HOP_S);
    std::vector<double> n(e.size(), 0.0);
    for (size_t k = base; k < e.size(); ++k) {
        double mean = 0;
        for (size_t j = k - base; j < k; ++j) mean += e[j];
        n[k] = std::max(0.0, e[k] - mean / double(base));
    }
    return n;
}

// Onset times (s): peaks of the novelty above its mean plus `sigmas`
// deviations, closer ones merged into the first unless `every_peak`.
std::vector<double> onsets(const std::vector<double>& n, double sigmas, bool every_peak = false) {
    double mean = 0, sq = 0;
    for (double v : n) mean += v;
    mean /= double(std::max<size_t>(1, n.size()));
    for (double v : n) sq += (v - mean) * (v - mean);
    double threshold = mean + sigmas * std::sqrt(sq / double(std::max<size_t>(1, n.size())));
    std::vector<double> t;
    for (size_t k = 1; k + 1 < n.size(); ++k) {
        if (n[k] < threshold || n[k] < n[k - 1] || n[k] < n[k + 1]) continue;
        if (!every_peak && !t.empty() && double(k) * HOP_S - t.back() < ONSET_GAP_S) continue;
        t.push_back(double(k) * HOP_S);
    }
    return t;
}

// The lag of b against a (s) around block `from` .. `to` of a that lines
// their onset envelopes up best, within `half_width_s` of `center_s`; false
// where a is quiet.
bool best_lag(const std::vector<double>& a, const std::vector<double>& b, size_t from, size_t to,
              double center_s, double half_width_s, double& lag) {
    int center = int(std::lround(center_s / HOP_S)), half = int(half_width_s / HOP_S);
    double best = 0;
    int best_k = center;
    for (int k = center - half; k <= center + half; ++k) {
        double sum = 0;
        for (size_t i = from; i < std::min(to, a.size()); ++i) {
            long j = long(i) + k;
            if (j >= 0 && size_t(j) < b.size()) sum += a[i] * b[size_t(j)];
        }
        if (sum > best) {
            best = sum;
            best_k = k;
        }
    }
    lag = best_k * HOP_S;
    return best > 0;
}

// The lag as a straight line over time: two renders whose clocks differ a
// little (a Sound Blaster's tick is a whole number of its frames, up to
// 0.2 % short; the GUS's comes from the interval timer) drift apart over a
// song.
struct Lag {
    double at_start = 0;  // s
    double per_second = 0;
    double at(double t) const { return at_start + per_second * t; }
};

Lag fit_line(const std::vector<std::pair<double, double>>& points) {
    Lag fit;
    if (points.empty()) return fit;
    double n = double(points.size()), st = 0, sl = 0, stt = 0, stl = 0;
    for (auto [t, l] : points) {
        st += t;
        sl += l;
        stt += t * t;
        stl += t * l;
    }
    double d = n * stt - st * st;
    fit.per_second = points.size() > 1 && d != 0 ? (n * stl - st * sl) / d : 0;
    fit.at_start = (sl - fit.per_second * st) / n;
    return fit;
}

// Lags are first taken in 20 s stretches anywhere within the largest lag and
// fitted; then again in 4 s stretches, each searched only near that line
// (within 25 ms), so that a drift that moves the lag across a long stretch
// does not smear it.
Lag fit_lag(const std::vector<double>& a, const std::vector<double>& b, double max_lag_s) {
    Lag fit;
    for (auto [stretch_s, narrow] : {std::pair{20.0, false}, std::pair{4.0, true}}) {
        size_t stretch = size_t(stretch_s / HOP_S);
        std::vector<std::pair<double, double>> points;
        for (size_t from = 0; from + stretch / 2 < a.size(); from += stretch) {
            double middle = (double(from) + double(stretch) / 2) * HOP_S, lag;
            double center = narrow ? fit.at(middle) : 0.0,
                   half = narrow ? std::min(0.025, max_lag_s) : max_lag_s;
            if (best_lag(a, b, from, from + stretch, center, half, lag)) points.push_back({middle, lag});
        }
        if (!points.empty()) fit = fit_line(points);
    }
    return fit;
}

struct Match {
    size_t matched = 0;
    std::vector<double> offsets;    // of the matched ones, s
    std::vector<double> unmatched;  // times of `a` without a partner, s
};

// How many times of `a` (moved by their lag) have one of `b` within
// `tolerance`; `sign` -1 maps b onto a instead.
Match match(const std::vector<double>& a, const std::vector<double>& b, const Lag& lag, double sign,
            double tolerance) {
    Match m;
    for (double t : a) {
        double to = t + sign * lag.at(t);
        auto it = std::lower_bound(b.begin(), b.end(), to - tolerance);
        if (it != b.end() && std::abs(*it - to) <= tolerance) {
            ++m.matched;
            m.offsets.push_back(*it - to);
        } else {
            m.unmatched.push_back(t);
        }
    }
    return m;
}

// Frames whose second difference stands far out of the 5 ms around them.
std::vector<double> clicks(const Sound& s) {
    size_t n = s.mono.size(), w = size_t(s.rate * CLICK_WINDOW_S);
    std::vector<double> d(n, 0.0);
    for (size_t i = 2; i < n; ++i) d[i] = std::abs(s.mono[i] - 2 * s.mono[i - 1] + s.mono[i - 2]);
    // Running mean of the squares over the window, the frame itself left out.
    std::vector<double> prefix(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + d[i] * d[i];
    std::vector<double> t;
    for (size_t i = w; i + w < n; ++i) {
        if (d[i] < CLICK_FLOOR) continue;
        double around = (prefix[i + w + 1] - prefix[i - w] - d[i] * d[i]) / double(2 * w);
        if (d[i] > CLICK_RATIO * std::sqrt(around)) {
            double at = double(i) / s.rate;
            if (t.empty() || at - t.back() > CLICK_WINDOW_S) t.push_back(at);
        }
    }
    return t;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    for (double& x : v) x = std::abs(x);
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::lround(p * double(v.size() - 1))))];
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl(
        PROGRAM,
        "Compares two renders of the same music: aligns them by their note onsets, matches the "
        "onsets within a tolerance and counts clicks in each. 16-bit PCM WAV files, any rates.");
    std::string first, second;
    double tolerance_ms = 5, max_lag_ms = 200, skip_s = 0;
    cl.argument("first", first, "WAV file (for example the GUS render)");
    cl.argument("second", second, "WAV file to compare it with (for example the Sound Blaster render)");
    cl.number("--tolerance", tolerance_ms, {0, 100, true}, "onsets match within this many ms (default 5)");
    cl.number("--max-lag", max_lag_ms, {0, 2000}, "the largest lag searched, in ms (default 200)");
    cl.number("--skip", skip_s, {0, 3600}, "leave out onsets and clicks of the first seconds (default 0)");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    Sound a, b;
    std::string error;
    if (!read_wav(first, a, error) || !read_wav(second, b, error)) return cli::fail(PROGRAM, error);
    std::vector<double> na = novelty(a), nb = novelty(b);
    Lag lag = fit_lag(na, nb, max_lag_ms / 1000);
    auto after = [&](std::vector<double> t) {
        std::erase_if(t, [&](double x) { return x < skip_s; });
        return t;
    };
    // An onset of one render (a novelty peak two deviations above the mean)
    // is found in the other when that one has a peak at least one deviation
    // above its mean near it: an onset just over the line in one render and
    // just under it in the other is still the same note.
    std::vector<double> oa = after(onsets(na, 2)), ob = after(onsets(nb, 2));
    std::vector<double> wa = onsets(na, 1, true), wb = onsets(nb, 1, true);
    double tol = tolerance_ms / 1000;
    Match ab = match(oa, wb, lag, 1, tol);
    Match ba = match(ob, wa, lag, -1, tol);
    std::vector<double> ca = after(clicks(a)), cb = after(clicks(b));
    // Clicks far apart in time are different clicks: they match within the
    // onsets' tolerance.
    Match clicks_ab = match(ca, cb, lag, 1, tol);
    Match clicks_ba = match(cb, ca, lag, -1, tol);

    std::printf(
        "lag of the second against the first: %+.1f ms at the start, %+.0f ppm (%+.1f ms after 100 s)\n",
        lag.at_start * 1000, lag.per_second * 1e6, lag.at(100) * 1000);
    std::printf(
        "onsets: first %zu, second %zu; found in the other within %.1f ms: %zu of the first (%.1f%%), "
        "%zu of the second (%.1f%%); offset of the matched: median %.2f ms, 95%% %.2f ms\n",
        oa.size(), ob.size(), tolerance_ms, ab.matched,
        100.0 * double(ab.matched) / double(std::max<size_t>(1, oa.size())), ba.matched,
        100.0 * double(ba.matched) / double(std::max<size_t>(1, ob.size())),
        percentile(ab.offsets, 0.5) * 1000, percentile(ab.offsets, 0.95) * 1000);
    std::printf("clicks: first %zu, second %zu; of the first's, %zu where the second has one too\n",
                ca.size(), cb.size(), clicks_ab.matched);
    // Those of one render alone are what the two paths do differently.
    auto list = [](const char* which, const std::vector<double>& t) {
        if (t.empty()) return;
        std::printf("  only in the %s (%zu):", which, t.size());
        for (size_t i = 0; i < t.size() && i < 20; ++i) std::printf(" %.4f", t[i]);
        std::printf("%s s\n", t.size() > 20 ? " ..." : "");
    };
    list("first", clicks_ab.unmatched);
    list("second", clicks_ba.unmatched);
    return cli::EXIT_OK;
}
