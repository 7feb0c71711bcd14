// The command line of overlay-play: one table row per option of a command, read in one
// way for every command (--opt value, --opt=value, switches, operands), and the help text
// printed from the same rows, so that an option cannot exist without its help and default.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace player {

using Args = std::vector<std::string>;

// What the help says of an option.
struct OptionText {
    const char* Name;    // "--frames"
    const char* Value;   // "N"; nullptr for a switch, which takes no value
    const char* Default; // as the help shows it; nullptr: nothing is done without it
    const char* Help;
};

// An option of a command whose settings are a T. Apply stores the value (empty for a
// switch) and returns false when it is not a value the option takes.
template <typename T> struct Option {
    OptionText Text;
    bool (*Apply)(T& settings, const std::string& value);
};

void PrintOption(const OptionText& option);

template <typename T> void PrintOptions(std::span<const Option<T>> table)
{
    for (const Option<T>& row : table)
        PrintOption(row.Text);
}

// Reads args against table into *settings; the words that are no option go to *operands
// in order (everything after "--" is one). False with *error naming the option on bad
// usage: an unknown option, a value missing or not taken, a bad value.
template <typename T>
bool ParseOptions(const Args& args, std::span<const Option<T>> table, T* settings, Args* operands, std::string* error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            operands->insert(operands->end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            operands->push_back(a);
            continue;
        }
        size_t eq = a.starts_with("--") ? a.find('=') : std::string::npos;
        std::string name = a.substr(0, eq);
        const Option<T>* row = nullptr;
        for (const Option<T>& r : table)
            if (name == r.Text.Name)
                row = &r;
        if (!row) {
            *error = "unknown option " + name;
            return false;
        }
        std::string value;
        if (!row->Text.Value) {
            if (eq != std::string::npos) {
                *error = name + " takes no value";
                return false;
            }
        } else if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            *error = name + " needs a value (" + row->Text.Value + ")";
            return false;
        }
        if (!row->Apply(*settings, value)) {
            *error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

// An integer, decimal or 0x-hex, optionally negative; false for anything else (the values
// of every command's numeric options).
bool ParseInt(std::string_view text, int64_t* value);

// True when args ask for help (--help or -h before any "--").
bool AsksForHelp(const Args& args);

} // namespace player
