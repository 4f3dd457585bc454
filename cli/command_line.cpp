// The command line through CLI11: the only file that includes it (it costs
// seconds of compile time wherever it goes).
//
// CLI11 matches names, fills positionals and formats --help. Before it sees
// the arguments, every "--name VALUE" becomes "--name=VALUE", so that an
// empty or missing value, a value for a flag and a repeated option are
// refused here in the program's words, and CLI11 never takes the next
// option for a value. CLI11 keeps every value as text; the values are
// checked and stored after it has run.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <type_traits>

#ifndef INTRO_VERSION
// Stands in when the build defines no version. It has to be a string literal, since it is appended
// to a std::string and printed through %s.
#define INTRO_VERSION "0"
#endif

namespace cli {

namespace {

// Value is kept once, Values may repeat, and Argument is matched by position. A Flag has no store
// function, so check() must not call store for it.
enum class Kind { Flag, Value, Values, Argument };

// "1000000" rather than "1e+06": bounds are written as a person types them.
std::string format_number(double v) {
    // %g drops trailing zeros, so 0.5 stays "0.5", and turns to an exponent only from 1e15 up. The
    // longest result, such as a negative number with 15 digits and "e-308", takes 22 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A word that starts like an option: '-' and a letter or a second '-'.
// "-5" and "-0.5,1,2" are values.
bool looks_like_option(const std::string& a) {
    // The cast matters because isalpha is undefined for a negative char, which a UTF-8 byte can
    // be. A lone "-" is too short to count as an option, so it can be a value.
    return a.size() > 1 && a[0] == '-' && (a[1] == '-' || std::isalpha(static_cast<unsigned char>(a[1])));
}

bool parse_real(const std::string& s, double& v) {
    const char* end = s.data() + s.size();
    // from_chars ignores the locale and accepts neither leading spaces nor a '+'. Comparing ptr
    // with end refuses trailing text such as "1.5x", and isfinite refuses "inf" and "nan", which
    // from_chars would take. If nothing can be parsed, v keeps the caller's value.
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    return ec == std::errc() && ptr == end && std::isfinite(v);
}

// Too large a number is an error and does not wrap: "4294967296" fails for uint32_t. An unsigned T
// also refuses "-1", because from_chars takes a minus sign only for signed types.
template <class T>
bool parse_whole(const std::string& s, T& v) {
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    return ec == std::errc() && ptr == end;
}

template <class T>
std::string describe_whole(T min, T max) {
    // A bound equal to the type's own limit counts as no bound, so the message doesn't show a huge
    // number. For uint32_t with min 1 and the largest max it reads "a whole number of at least 1".
    if (max == std::numeric_limits<T>::max()) {
        if (std::is_signed_v<T> && min == std::numeric_limits<T>::min()) return "a whole number";
        return "a whole number of at least " + std::to_string(min);
    }
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

std::string describe_range(const Range& r) {
    // An infinite bound means that side is open. Its formatted text is still built below but not
    // used.
    bool low = std::isfinite(r.min), high = std::isfinite(r.max);
    std::string from = format_number(r.min), to = format_number(r.max);
    if (low && high) {
        // For example, {0, 1, true} gives "a number above 0 and at most 1".
        return r.above_min ? "a number above " + from + " and at most " + to
                           : "a number from " + from + " to " + to;
    }
    if (low) return r.above_min ? "a number above " + from : "a number of at least " + from;
    if (high) return "a number of at most " + to;
    return "a number";
}

// Only the lower bound can be exclusive; max itself is accepted.
bool in_range(double v, const Range& r) { return (r.above_min ? v > r.min : v >= r.min) && v <= r.max; }

}  // namespace

struct CommandLine::Impl {
    struct Entry {
        Kind kind;
        std::vector<std::string> names;  // "-q", "--quiet"; an argument's own name
        // The last name given, so "-q,--quiet" is reported as "--quiet" whichever form was typed.
        std::string label;               // the name messages use
        std::string help;
        // CLI11 writes the text here while parsing, and check() hands it to store afterwards.
        std::string raw;                // Value, Argument
        std::vector<std::string> raws;  // Values
        // Checks and stores one value; false with the reason.
        std::function<bool(const std::string&, std::string&)> store;
        // Owned by the CLI::App. Each declaring method sets it right after add(), and given() and
        // check() rely on that when they call count().
        CLI::Option* option = nullptr;
    };

    explicit Impl(const std::string& program, const std::string& description) : app(description, program) {
        app.set_help_flag("-h,--help", "print the options and exit");
        app.set_version_flag("--version", program + " " + INTRO_VERSION, "print the version and exit");
        // Words CLI11 can't match then stay in remaining() instead of raising its own error, which
        // lets check() word the message or keep them for rest().
        app.allow_extras();
    }

    Entry& add(Kind kind, const std::string& names, const std::string& help) {
        // The reference stays valid as more entries are added, because a deque doesn't move its
        // elements when it grows at the end. In a vector, the raw fields bound to CLI11 would be
        // left dangling.
        Entry& e = entries.emplace_back();
        e.kind = kind;
        e.help = help;
        size_t start = 0;
        // Splits at the commas: "-q,--quiet" gives "-q", then start is 3 and the rest up to the
        // end is "--quiet". The <= makes even an empty string yield one name, so back() below is
        // valid.
        while (start <= names.size()) {
            size_t comma = names.find(',', start);
            if (comma == std::string::npos) comma = names.size();
            e.names.push_back(names.substr(start, comma - start));
            start = comma + 1;
        }
        e.label = e.names.back();
        return e;
    }

    // The path for every option that takes one value. CLI11 is bound to e.raw and not to the
    // caller's variable, so the variable changes only if store accepts the text.
    Entry& add_value(const std::string& names, const std::string& help, const std::string& value_name,
                     std::function<bool(const std::string&, std::string&)> store) {
        Entry& e = add(Kind::Value, names, help);
        e.store = std::move(store);
        e.option = app.add_option(names, e.raw, help)->type_name(value_name);
        return e;
    }

    // Compares whole names, dashes included, so any name from the declaration finds the entry and
    // an abbreviation does not.
    Entry* find(const std::string& name) {
        for (Entry& e : entries) {
            if (std::find(e.names.begin(), e.names.end(), name) != e.names.end()) return &e;
        }
        return nullptr;
    }

    // Rewrites "--name VALUE" as "--name=VALUE" and refuses what CLI11
    // would get wrong; false with the message.
    bool normalise(int argc, const char* const* argv, std::vector<std::string>& args, std::string& error) {
        // Holds entries, not names, so the same option given under two of its names still counts
        // as repeated.
        std::vector<const Entry*> seen;
        bool after_dashes = false;
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            // Short options, plain arguments and everything from "--" onwards go through
            // untouched. "--" needs its own test because it also starts with "--".
            if (after_dashes || a.rfind("--", 0) != 0 || a == "--") {
                after_dashes = after_dashes || a == "--";
                args.push_back(a);
                continue;
            }
            size_t eq = a.find('=');
            // Without an '=' eq is npos, and substr then returns the whole word.
            std::string name = a.substr(0, eq);
            const Entry* e = find(name);
            if (!e || e->kind == Kind::Argument) {
                // --help and --version have no entry here, so they also pass this way and CLI11
                // handles them.
                args.push_back(a);  // not ours: left for the checks after parsing
                continue;
            }
            if (e->kind == Kind::Flag) {
                // Even "--quiet=" with nothing after the sign is refused.
                if (eq != std::string::npos) {
                    error = name + " takes no value";
                    return false;
                }
                args.push_back(a);
                continue;
            }
            std::string value;
            if (eq != std::string::npos) {
                // A value written after '=' may start with a dash, as in "--name=-x"; the test on
                // the next word below doesn't apply to it.
                value = a.substr(eq + 1);
            } else if (i + 1 < argc && !looks_like_option(argv[i + 1])) {
                // Moving i on consumes the value, so the loop doesn't read it again as an
                // argument. In "--name -5" the "-5" is taken, while in "--name --other" nothing is
                // and value stays empty.
                value = argv[++i];
            }
            // One test covers "--name=", an empty next argument, and a name that is last or
            // followed by another option.
            if (value.empty()) {
                error = name + " needs a value";
                return false;
            }
            // Values options are exempt, since repeating them is how they collect several texts.
            if (e->kind == Kind::Value && std::find(seen.begin(), seen.end(), e) != seen.end()) {
                error = e->label + " is given more than once";
                return false;
            }
            seen.push_back(e);
            // Joined into one word, the value can't be mistaken for an option or an argument. Only
            // the first '=' splits it, so "--name=a=b" keeps "a=b" as its value.
            args.push_back(name + "=" + value);
        }
        return true;
    }

    // The checks after CLI11 has matched everything; false with the message.
    bool check(std::string& error) {
        std::vector<std::string> remaining = app.remaining();
        bool after_dashes = false;
        for (const std::string& r : remaining) {
            // Only the first "--" is dropped as a separator. A later one is treated as a plain
            // argument.
            if (r == "--" && !after_dashes) {
                after_dashes = true;
                continue;
            }
            bool option = !after_dashes && r.size() > 1 && r[0] == '-';
            // With pass-through on, plain arguments and words with a single dash, such as "-5",
            // are kept. An unknown "--name" ahead of the separator still falls through to the
            // error, so a mistyped long option isn't silently accepted.
            if (passing && (!option || r.rfind("--", 0) != 0)) {
                rest.push_back(r);
                continue;
            }
            if (option) {
                // Cut at the '=', so "--colour=red" is reported as "--colour".
                error = "unknown option " + r.substr(0, r.find('='));
            } else {
                error = "unexpected argument " + quoted(r);
            }
            return false;
        }
        for (Entry& e : entries) {
            // An option that wasn't given is skipped, which leaves the caller's default in place.
            // The first bad value ends the checks, but values stored before it stay stored.
            if (e.kind == Kind::Value && e.option->count() > 0 && !e.store(e.raw, error)) return false;
            if (e.kind == Kind::Values) {
                for (const std::string& raw : e.raws) {
                    if (!e.store(raw, error)) return false;
                }
            }
        }
        // The pairs are looked up by name only now, so needs() and excludes() may be called before
        // the options they name are declared.
        for (const auto& [option, other] : needs) {
            if (given(option) && !given(other)) {
                error = option + " only goes with " + other;
                return false;
            }
        }
        for (const auto& [a, b] : exclusions) {
            if (given(a) && given(b)) {
                error = a + " and " + b + " cannot be given together";
                return false;
            }
        }
        // Arguments come last, so a bad option value is reported ahead of an empty argument.
        return check_arguments(error);
    }

    bool check_arguments(std::string& error) {
        for (Entry& e : entries) {
            if (e.kind != Kind::Argument) continue;
            // raw is empty both when the argument is missing and when it was given as an empty
            // string.
            if (e.raw.empty()) {
                error = "no " + e.label + " given (" + e.help + ")";
                return false;
            }
            // The result can be ignored because the store set by argument() accepts any text.
            e.store(e.raw, error);
        }
        return true;
    }

    // False for a name that was never declared, and for any name before parsing. A misspelt name
    // in needs() or excludes() therefore raises no error of its own.
    bool given(const std::string& name) {
        Entry* e = find(name);
        return e && e->option->count() > 0;
    }

    CLI::App app;
    std::deque<Entry> entries;  // CLI11 holds pointers into the entries
    std::vector<std::pair<std::string, std::string>> needs, exclusions;
    bool passing = false;
    std::vector<std::string> rest;
};

void print_error(const std::string& program, const std::string& message) {
    // Output already printed comes out before the message when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

int fail(const std::string& program, const std::string& message) {
    print_error(program, message);
    return EXIT_FAILED;
}

// program_ is declared before impl_ in the class and so is set first. Impl must read program_,
// since the parameter has been moved from by then.
CommandLine::CommandLine(std::string program, const std::string& description)
    : program_(std::move(program)), impl_(std::make_unique<Impl>(program_, description)) {}

// Defined here and not in the header because unique_ptr can delete Impl only where the type is
// complete.
CommandLine::~CommandLine() = default;

void CommandLine::argument(const std::string& name, std::string& value, const std::string& help) {
    Impl::Entry& e = impl_->add(Kind::Argument, name, help);
    // Required in CLI11 too, so that --help shows it so; parse() says what
    // is missing in its own words.
    e.option = impl_->app.add_option(name, e.raw, help)->type_name("")->required();
    // Holds a reference to the caller's variable, as the other declaring methods do, so that
    // variable must live until parse() has returned.
    e.store = [&value](const std::string& raw, std::string&) {
        value = raw;
        return true;
    };
}

void CommandLine::flag(const std::string& names, bool& value, const std::string& help) {
    Impl::Entry& e = impl_->add(Kind::Flag, names, help);
    // CLI11 writes the bool itself during parsing, so it may be set even if a later check refuses
    // the command line. The entry is still needed for normalise() and given().
    e.option = impl_->app.add_flag(names, value, help);
}

void CommandLine::text(const std::string& names, std::string& value, const std::string& help,
                       const std::string& value_name) {
    impl_->add_value(names, help, value_name, [&value](const std::string& raw, std::string&) {
        value = raw;
        return true;
    });
}

void CommandLine::texts(const std::string& names, std::vector<std::string>& values, const std::string& help,
                        const std::string& value_name) {
    Impl::Entry& e = impl_->add(Kind::Values, names, help);
    // Appends, so texts already in the caller's vector stay in front of the new ones.
    e.store = [&values](const std::string& raw, std::string&) {
        values.push_back(raw);
        return true;
    };
    // Each occurrence takes exactly one value. Otherwise CLI11 would let a vector option go on
    // collecting the plain arguments that follow it.
    e.option = impl_->app.add_option(names, e.raws, help)->type_name(value_name)->allow_extra_args(false);
}

void CommandLine::choice(const std::string& names, std::string& value,
                         const std::vector<std::string>& choices, const std::string& help) {
    std::string list;
    for (const std::string& c : choices) list += (list.empty() ? "" : ", ") + c;
    std::string label = names.substr(names.rfind(',') + 1);
    impl_->add_value(names, help, "{" + list + "}",
                     [&value, choices, list, label](const std::string& raw, std::string& error) {
                         // The match is exact, including upper and lower case.
                         if (std::find(choices.begin(), choices.end(), raw) == choices.end()) {
                             error = label + " must be one of " + list + ", not " + quoted(raw);
                             return false;
                         }
                         value = raw;
                         return true;
                     });
}

namespace {

template <class T>
std::function<bool(const std::string&, std::string&)> whole_store(const std::string& label, T& value, T min,
                                                                  T max) {
    // label, min and max are copied because the lambda runs in parse(), long after these
    // parameters and the temporary label are gone. Only value is held by reference.
    return [&value, label, min, max](const std::string& raw, std::string& error) {
        T v{};
        // With bounds 1 and 8, "9" parses but is refused as not "a whole number from 1 to 8". The
        // caller's variable is untouched until the line that assigns it.
        if (!parse_whole(raw, v) || v < min || v > max) {
            error = label + " must be " + describe_whole(min, max) + ", not " + quoted(raw);
            return false;
        }
        value = v;
        return true;
    };
}

// Without a comma rfind returns npos, and adding 1 wraps it to 0, so the single name is returned
// whole.
std::string label_of(const std::string& names) { return names.substr(names.rfind(',') + 1); }

}  // namespace

void CommandLine::whole(const std::string& names, int& value, int min, int max, const std::string& help) {
    impl_->add_value(names, help, "N", whole_store(label_of(names), value, min, max));
}

void CommandLine::whole(const std::string& names, uint32_t& value, uint32_t min, uint32_t max,
                        const std::string& help) {
    impl_->add_value(names, help, "N", whole_store(label_of(names), value, min, max));
}

void CommandLine::whole(const std::string& names, uint64_t& value, uint64_t min, uint64_t max,
                        const std::string& help) {
    impl_->add_value(names, help, "N", whole_store(label_of(names), value, min, max));
}

void CommandLine::number(const std::string& names, double& value, Range range, const std::string& help) {
    std::string label = label_of(names);
    impl_->add_value(names, help, "X", [&value, label, range](const std::string& raw, std::string& error) {
        double v = 0;
        if (!parse_real(raw, v) || !in_range(v, range)) {
            error = label + " must be " + describe_range(range) + ", not " + quoted(raw);
            return false;
        }
        value = v;
        return true;
    });
}

void CommandLine::number(const std::string& names, float& value, Range range, const std::string& help) {
    std::string label = label_of(names);
    impl_->add_value(names, help, "X", [&value, label, range](const std::string& raw, std::string& error) {
        double v = 0;
        bool number = parse_real(raw, v);
        // "1e39" is a finite double but above the largest float, about 3.4e38. Text that is no
        // number at all must not get the extra words about floats, hence the separate number flag.
        bool fits = std::abs(v) <= std::numeric_limits<float>::max();
        if (!number || !fits || !in_range(v, range)) {
            error = label + " must be " + describe_range(range) +
                    (number && !fits ? " that fits a float" : "") + ", not " + quoted(raw);
            return false;
        }
        value = static_cast<float>(v);
        return true;
    });
}

void CommandLine::numbers(const std::string& names, std::vector<float>& values, size_t count,
                          const std::string& help) {
    std::string label = label_of(names);
    std::string shape;
    // A count of 3 gives "X,X,X" as the value's name in --help.
    for (size_t i = 0; i < count; ++i) shape += i ? ",X" : "X";
    impl_->add_value(names, help, shape, [&values, label, count](const std::string& raw, std::string& error) {
        std::vector<float> parsed;
        size_t start = 0;
        bool ok = true;
        // The <= lets a trailing comma produce one more, empty piece. In "1,2," start reaches 4,
        // the size of the text, and parse_real refuses the empty piece.
        while (ok && start <= raw.size()) {
            size_t comma = raw.find(',', start);
            if (comma == std::string::npos) comma = raw.size();
            double v = 0;
            ok = parse_real(raw.substr(start, comma - start), v) &&
                 std::abs(v) <= std::numeric_limits<float>::max();
            parsed.push_back(static_cast<float>(v));
            start = comma + 1;
        }
        // Spaces after the commas are refused too, since parse_real doesn't skip them.
        if (!ok || parsed.size() != count) {
            error = label + " must be " + std::to_string(count) + " numbers separated by commas, not " +
                    quoted(raw);
            return false;
        }
        // Replaces the caller's defaults as a whole, unlike texts(), and only once every number
        // has passed.
        values = parsed;
        return true;
    });
}

void CommandLine::needs(const std::string& option, const std::string& other) {
    impl_->needs.emplace_back(option, other);
}

void CommandLine::excludes(const std::string& a, const std::string& b) {
    impl_->exclusions.emplace_back(a, b);
}

void CommandLine::pass_through() { impl_->passing = true; }

int CommandLine::parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    std::string error;
    // Runs before CLI11, so an option without its value is refused even when --help is also given.
    if (!impl_->normalise(argc, argv, args, error)) return refuse(error);
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    // The help, version and missing-argument exceptions all derive from CLI::ParseError, so their
    // handlers must stay ahead of the general one.
    try {
        impl_->app.parse(args);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", help().c_str());
        return EXIT_OK;
    } catch (const CLI::CallForVersion&) {
        std::printf("%s %s\n", program_.c_str(), INTRO_VERSION);
        return EXIT_OK;
    } catch (const CLI::RequiredError& e) {
        // The exception skips check(), so the arguments are examined here to name the missing one
        // in the program's words. CLI11's text is used only if none of them is empty.
        if (!impl_->check_arguments(error)) return refuse(error);
        return refuse(e.what());
    } catch (const CLI::ParseError& e) {
        return refuse(e.what());
    }
    // Until this call the options that take values exist only as text in the entries; this is what
    // fills the caller's variables.
    if (!impl_->check(error)) return refuse(error);
    return GO_ON;
}

bool CommandLine::given(const std::string& name) const { return impl_->given(name); }

const std::vector<std::string>& CommandLine::rest() const { return impl_->rest; }

int CommandLine::refuse(const std::string& message) const {
    print_error(program_, message);
    return EXIT_BAD_OPTION;
}

std::string CommandLine::help() const { return impl_->app.help(); }

}  // namespace cli
