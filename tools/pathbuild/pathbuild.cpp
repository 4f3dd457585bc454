// pathbuild: turns a path written as text into the key array the intro
// follows: ten little-endian floats per key (up, target, eye, focal length).
//
// Lines of the text (anything after '#' is a comment):
//   raw UX UY UZ TX TY TZ EX EY EZ F   a key exactly as given
//   look EX EY EZ AX AY AZ ROLL F      eye E looking at A, rolled ROLL degrees
//                                      clockwise, focal length F
//   orient EX EY EZ AX AY AZ UX UY UZ F  eye E looking at A with U shown upwards
//                                      (for views straight up or down)
//   same N                             a copy of key N (counted from 0)
// A look key gets its target one unit from the eye towards A, and an up
// vector of length 1 at right angles to the view. The engine's camera shows
// the up vector pointing to the bottom of the screen, so a look key stores
// the negated world "up" (z): with ROLL 0 the world's z points up on screen;
// an orient key stores its U negated the same way.
#include <array>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/files.h"
#include "platform/little_endian.h"

namespace {

using Key = std::array<double, 10>;
constexpr size_t MIN_KEYS = 4;

struct V {
    double x, y, z;
};
V sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V mul(V a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V unit(V a) { return mul(a, 1 / std::sqrt(dot(a, a))); }

bool look_key(V eye, V at, double roll_deg, double focal, Key& k, V world_up = {0, 0, 1}) {
    V d = sub(at, eye);
    if (dot(d, d) < 1e-12) return false;
    d = unit(d);
    V up = sub(world_up, mul(d, dot(world_up, d)));
    if (dot(up, up) < 1e-6) return false;  // looking straight up or down
    up = unit(up);
    V right = cross(d, up);
    double r = roll_deg * 3.14159265358979323846 / 180;
    V rolled = add(mul(up, std::cos(r)), mul(right, std::sin(r)));
    V stored = mul(rolled, -1);
    V target = add(eye, d);
    k = {stored.x, stored.y, stored.z, target.x, target.y, target.z, eye.x, eye.y, eye.z, focal};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl("pathbuild", "Builds a path's key array from its text.");
    std::string input, output;
    cl.argument("input", input, "path text");
    cl.argument("output", output, "key array to write");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    std::vector<uint8_t> text;
    std::string error;
    if (!cli::read_file(input, text, error)) return cli::fail(cl.program(), error);
    std::istringstream in(std::string(text.begin(), text.end()));
    std::vector<Key> keys;
    std::string line;
    int number = 0;
    auto fail = [&](const char* what) {
        return cli::fail(cl.program(), input + ":" + std::to_string(number) + ": " + what);
    };
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind)) continue;
        Key k{};
        if (kind == "raw") {
            for (double& v : k) {
                if (!(words >> v)) return fail("raw wants ten numbers");
            }
        } else if (kind == "look") {
            V eye{}, at{};
            double roll = 0, focal = 0;
            if (!(words >> eye.x >> eye.y >> eye.z >> at.x >> at.y >> at.z >> roll >> focal)) {
                return fail("look wants eye, point, roll and focal length");
            }
            if (!look_key(eye, at, roll, focal, k))
                return fail("look needs a point apart from the eye, not straight up or down");
        } else if (kind == "orient") {
            V eye{}, at{}, up{};
            double focal = 0;
            if (!(words >> eye.x >> eye.y >> eye.z >> at.x >> at.y >> at.z >> up.x >> up.y >> up.z >>
                  focal)) {
                return fail("orient wants eye, point, up vector and focal length");
            }
            if (!look_key(eye, at, 0, focal, k, up))
                return fail("orient needs a point apart from the eye and an up vector across the view");
        } else if (kind == "same") {
            size_t n = 0;
            if (!(words >> n) || n >= keys.size()) return fail("same wants the number of an earlier key");
            k = keys[n];
        } else {
            return fail("a line starts with raw, look, orient or same");
        }
        std::string extra;
        if (words >> extra) return fail("too many values");
        for (double v : k) {
            if (!(std::fabs(v) <= FLT_MAX)) return fail("a value is too large for a float");
        }
        keys.push_back(k);
    }
    // The camera follows a path through four keys at a time.
    if (keys.size() < MIN_KEYS) {
        return cli::fail(cl.program(), input + ": " + std::to_string(keys.size()) +
                                           " keys; a path needs at least " + std::to_string(MIN_KEYS));
    }
    std::vector<uint8_t> bytes;
    for (const Key& k : keys) {
        for (double v : k) platform::append_f32(bytes, static_cast<float>(v));
    }
    if (!cli::write_file(output, bytes, error)) return cli::fail(cl.program(), error);
    return cli::EXIT_OK;
}
