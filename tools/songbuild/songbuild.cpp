// songbuild: compiles the song text into a module in the player's compact
// layout, and on request renders a preview of it as a WAV file.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <sstream>

#include "authoring/preview.h"
#include "authoring/song_text.h"
#include "sound/song.h"
#include "tools/xm2mod/file_io.h"

int main(int argc, char** argv) {
    CLI::App app{"Compiles song text (instruments, tracks, patterns) into a module file."};
    std::vector<std::string> inputs;
    std::string output, wav, form = "s16";
    double seconds = 0;
    bool quiet = false, levels = false;
    std::string only;
    app.add_option("inputs", inputs, "song text files, read one after another as one song")->required();
    app.add_option("-o,--output", output, "module file to write")->required();
    app.add_option("--wav", wav, "also render a preview of the module to this WAV file (44,100 Hz stereo)");
    app.add_option("--form", form, "preview mixer form: s16 (16-bit stereo), s8 (8-bit stereo), m8 (8-bit mono)")
        ->check(CLI::IsMember({"s16", "s8", "m8"}));
    app.add_option("--seconds", seconds, "preview length (default: once through the orders)")
        ->check(CLI::PositiveNumber);
    app.add_option("--only", only, "mix only these channels into the preview: 0-based numbers separated by commas");
    app.add_flag("--levels", levels, "print each channel's RMS level (dBFS) per order position of the preview");
    app.add_flag("-q,--quiet", quiet, "print nothing on success");
    CLI11_PARSE(app, argc, argv);

    std::vector<authoring::SourceText> sources;
    for (const std::string& path : inputs) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!tools::read_file(path, bytes, error)) {
            std::fprintf(stderr, "songbuild: %s\n", error.c_str());
            return 1;
        }
        sources.push_back({path, std::string(bytes.begin(), bytes.end())});
    }
    sound::Song song;
    std::vector<uint8_t> module;
    std::string error;
    if (!authoring::compile_song(sources, song, error) || !sound::song_write(song, module, error)) {
        std::fprintf(stderr, "songbuild: %s\n", error.c_str());
        return 1;
    }
    if (!tools::write_file(output, module, error)) {
        std::fprintf(stderr, "songbuild: %s\n", error.c_str());
        return 1;
    }
    size_t samples = 0;
    for (const auto& ins : song.instruments) samples += ins.samples.size();
    if (!quiet)
        std::printf("%s: %zu orders, %zu patterns, %u channels, %zu instruments, %zu samples, %zu bytes\n",
                    output.c_str(), song.orders.size(), song.patterns.size(), song.channel_count,
                    song.instruments.size(), samples, module.size());

    if (!wav.empty()) {
        authoring::PreviewOptions options;
        options.form = form == "s16" ? authoring::MixForm::Stereo16
                       : form == "s8" ? authoring::MixForm::Stereo8
                                      : authoring::MixForm::Mono8;
        options.seconds = seconds;
        if (!only.empty()) {
            options.channel_mask = 0;
            std::stringstream list(only);
            std::string item;
            while (std::getline(list, item, ',')) {
                int ch = -1;
                auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), ch);
                if (ec != std::errc() || end != item.data() + item.size() || ch < 0 || ch > 31) {
                    std::fprintf(stderr, "songbuild: --only: \"%s\" is not a channel 0..31\n", item.c_str());
                    return 1;
                }
                options.channel_mask |= 1u << ch;
            }
        }
        authoring::PreviewResult result;
        if (!authoring::render_preview(module, options, result, error) ||
            !authoring::write_wav(wav, result.frames, options.rate, error)) {
            std::fprintf(stderr, "songbuild: %s\n", error.c_str());
            return 1;
        }
        if (!quiet)
            std::printf("%s: %.2f s, %s form, %llu clipped output values\n", wav.c_str(), result.seconds,
                        form.c_str(), (unsigned long long)result.clipped);
        if (levels) std::printf("%s", authoring::levels_table(result, song.channel_count).c_str());
    }
    return 0;
}
