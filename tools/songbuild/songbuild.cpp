// songbuild: compiles the song text into a module in the player's compact
// layout, and on request renders a preview of it as a WAV file.
#include <charconv>
#include <cstdio>
#include <sstream>

#include "authoring/preview.h"
#include "authoring/song.h"
#include "authoring/song_text.h"
#include "cli/command_line.h"
#include "cli/files.h"

// Checks all options first, then reads every source into memory, compiles them together into a
// Song, serializes that into module bytes and writes them to the output. The preview comes last
// and is rendered from those same bytes, not from the Song, so it plays what the module file
// holds. Each step that can fail reports through an error string and ends the run; a preview that
// fails therefore leaves the finished module file in place.
int main(int argc, char** argv) {
    cli::CommandLine cl(
        "songbuild",
        "Compiles song text (instruments, tracks, patterns) into a module file. Arguments: the "
        "song text files, read one after another as one song.");
    std::string output, wav, form = "s16";
    double seconds = 0;
    bool quiet = false, levels = false;
    std::string only;
    cl.text("--output", output, "module file to write", "FILE");
    cl.text("--wav", wav, "also render a preview of the module to this WAV file (44,100 Hz stereo)", "FILE");
    cl.choice("--form", form, {"s16", "s8", "m8"},
              "preview mixer form: s16 (16-bit stereo), s8 (8-bit stereo), m8 (8-bit mono)");
    cl.number("--seconds", seconds, {0, 1e7, true}, "preview length (default: once through the orders)");
    cl.text("--only", only, "mix only these channels into the preview: 0-based numbers separated by commas",
            "LIST");
    cl.flag("--levels", levels, "print each channel's RMS level (dBFS) per order position of the preview");
    cl.flag("-q,--quiet", quiet, "print nothing on success");
    // Arguments the parser does not claim end up in cl.rest(), unknown options among them, which
    // is why the loop over the inputs has to refuse those itself.
    cl.pass_through();
    // The preview's options mean nothing without the preview.
    for (const char* option : {"--form", "--seconds", "--only", "--levels"}) cl.needs(option, "--wav");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;
    if (output.empty()) return cl.refuse("--output is required (the module file to write)");
    const std::vector<std::string>& inputs = cl.rest();
    if (inputs.empty()) return cl.refuse("no song text files given");
    for (const std::string& path : inputs) {
        // A lone "-" is one character long and so counts as a path.
        if (path.size() > 1 && path[0] == '-') return cl.refuse("unknown option " + path);
    }

    // Checked before anything is written.
    uint32_t channel_mask = ~0u;
    // Without --only all 32 bits stay set. A list starts from zero and sets one bit per number, so
    // "0,3" gives 0x9 and a repeated number changes nothing.
    if (!only.empty()) {
        channel_mask = 0;
        std::stringstream list(only);
        std::string item;
        while (std::getline(list, item, ',')) {
            int ch = -1;
            auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), ch);
            // from_chars stops at the first character that is no digit, so end must also reach the
            // end of the item: "3x" is refused, as is the empty item in "1,,2". The limit of 31
            // keeps the shift below inside 32 bits.
            if (ec != std::errc() || end != item.data() + item.size() || ch < 0 || ch > 31) {
                return cl.refuse("--only: \"" + item + "\" is not a channel 0..31");
            }
            channel_mask |= 1u << ch;
        }
    }

    std::vector<authoring::SourceText> sources;
    for (const std::string& path : inputs) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!cli::read_file(path, bytes, error)) return cli::fail(cl.program(), error);
        sources.push_back({path, std::string(bytes.begin(), bytes.end())});
    }
    authoring::Song song;
    std::vector<uint8_t> module;
    std::string error;
    // song_write runs only once compile_song has succeeded, so error holds the message of
    // whichever step failed.
    if (!authoring::compile_song(sources, song, error) || !authoring::song_write(song, module, error)) {
        return cli::fail(cl.program(), error);
    }
    if (!cli::write_file(output, module, error)) {
        return cli::fail(cl.program(), error);
    }
    size_t samples = 0;
    for (const auto& ins : song.instruments) samples += ins.samples.size();
    if (!quiet)
        std::printf("%s: %zu orders, %zu patterns, %u channels, %zu instruments, %zu samples, %zu bytes\n",
                    output.c_str(), song.orders.size(), song.patterns.size(), song.channel_count,
                    song.instruments.size(), samples, module.size());

    if (!wav.empty()) {
        authoring::PreviewOptions options;
        options.form = form == "s16"  ? authoring::MixForm::Stereo16
                       : form == "s8" ? authoring::MixForm::Stereo8
                                      : authoring::MixForm::Mono8;
        // Zero, the value when --seconds is not given, asks for one pass through the orders.
        options.seconds = seconds;
        options.channel_mask = channel_mask;
        authoring::PreviewResult result;
        // The WAV gets the rate from the same options the frames were rendered with, so pitch and
        // length agree.
        if (!authoring::render_preview(module, options, result, error) ||
            !authoring::write_wav(wav, result.frames, options.rate, error)) {
            return cli::fail(cl.program(), error);
        }
        if (!quiet)
            std::printf("%s: %.2f s, %s form, %llu clipped output values\n", wav.c_str(), result.seconds,
                        form.c_str(), (unsigned long long)result.clipped);
        if (levels) std::printf("%s", authoring::levels_table(result, song.channel_count).c_str());
    }
    return 0;
}
