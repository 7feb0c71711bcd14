// overlay-play: plays media on an emulated handheld through the overlay.plg plug-in, and
// lists devices, drivers and subtitle cues. The table of commands below is the one place a
// command is added; each command's options are a table beside its code.
#include "commands.h"

#include "../overlay/host/services.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

#ifndef OVERLAY_PLAY_VERSION
// Used when the build defines no version of its own; Version prints it.
#define OVERLAY_PLAY_VERSION "0"
#endif

namespace player {

// Hands status straight back, so a caller can report and leave in one statement, return Fail(...).
// The message goes to standard error, which keeps the tab-separated tables on standard output free
// of it.
int Fail(int status, const std::string& message)
{
    std::fprintf(stderr, "overlay-play: %s\n", message.c_str());
    return status;
}

// Prints text after lead, its words wrapped at 100 columns, later lines indented to lead.
static void PrintWrapped(const std::string& lead, const std::string& text)
{
    constexpr size_t WIDTH = 100;
    std::string line = lead;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        // The first test keeps the first word on the lead's line however long it is, so no line is
        // printed empty and a word too wide for the limit simply overruns it. The 1 counts the
        // space: a line of 94 columns takes a word of 5 (94 + 1 + 5 = 100) but not one of 6.
        if (line.size() > lead.size() && line.size() + 1 + word.size() > WIDTH) {
            std::printf("%s\n", line.c_str());
            line = std::string(lead.size(), ' ');
        }
        line += (line.size() > lead.size() ? " " : "") + word;
    }
    std::printf("%s\n", line.c_str());
}

void PrintOption(const OptionText& o)
{
    char lead[64];
    // Pads the name and value to 21 columns, so help texts line up after a lead of 4 + 21 + 1 =
    // 26. A longer name pushes its own text right, and PrintWrapped indents the later lines to
    // match. Past 63 characters snprintf cuts the lead.
    std::snprintf(lead, sizeof lead, "    %-21s ", (std::string(o.Name) + (o.Value ? std::string(" ") + o.Value : "")).c_str());
    PrintWrapped(lead, std::string(o.Help) + (o.Default ? std::string(" (default: ") + o.Default + ")" : ""));
}

bool AsksForHelp(const Args& args)
{
    for (const std::string& a : args) {
        // What follows "--" is operands, so a file named --help or -h can still be given after it.
        if (a == "--")
            return false;
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

const device::Profile* FindDevice(const std::string& name, std::string* error)
{
    const device::Profile* profile = device::FindProfile(name);
    if (!profile)
        *error = "unknown device: " + name + " (see overlay-play devices)";
    return profile;
}

static std::string PluginPath()
{
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("OVERLAY_PLG"); env && *env)
        return env;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Looks beside the executable itself, whatever the working directory; only when the link
    // cannot be read does it fall back to the working directory.
    return (ec ? std::filesystem::path(".") : self.parent_path()) / "overlay.plg";
}

// On false, Module is null and *error says why, so the caller has nothing to unload. On true, both
// entry points are set and UnloadPlugin must follow.
bool LoadPlugin(Plugin* plugin, std::string* error)
{
    std::string path = PluginPath();
    plugin->Module = device::LoadPlugin(path, error);
    if (!plugin->Module)
        return false;
    plugin->Register = reinterpret_cast<int32_t (*)(int32_t)>(device::PluginSymbol(plugin->Module, "DLLRegister"));
    plugin->UnRegister = reinterpret_cast<int32_t (*)()>(device::PluginSymbol(plugin->Module, "DLLUnRegister"));
    if (!plugin->Register || !plugin->UnRegister) {
        *error = path + " lacks DLLRegister or DLLUnRegister";
        device::FreePlugin(plugin->Module);
        plugin->Module = nullptr;
        return false;
    }
    return true;
}

// Nulling Module makes a second call do nothing. Register and UnRegister keep their old addresses
// and must not be called after this.
void UnloadPlugin(Plugin* plugin)
{
    if (plugin->Module)
        device::FreePlugin(plugin->Module);
    plugin->Module = nullptr;
}

int Devices(const Args& args)
{
    if (!args.empty())
        return Fail(EXIT_USAGE, "devices takes no arguments: " + args[0]);
    for (const device::Profile& p : device::Profiles())
        std::printf("%s\t%s\n", p.Name, p.Description);
    return EXIT_OK;
}

namespace {

// The initial value here is what takes effect; the "default" in DRIVERS_OPTIONS is only the text
// the help shows, so change both together.
struct DriversSettings {
    std::string Device = "default";
};

// The comma expression in the setter stores the value first and then returns false if it was
// empty, as with --device= and nothing after it.
constexpr Option<DriversSettings> DRIVERS_OPTIONS[] = {
    {{"--device", "NAME", "default", "the device profile"},
     [](DriversSettings& s, const std::string& v) { return s.Device = v, !v.empty(); }},
};

} // namespace

void DriversOptions() { PrintOptions<DriversSettings>(DRIVERS_OPTIONS); }

// Options, operands and the device name are checked before device::Start, so bad usage ends with
// its own status before the device or the plug-in is touched.
int Drivers(const Args& args)
{
    DriversSettings settings;
    Args operands;
    std::string error;
    if (!ParseOptions<DriversSettings>(args, DRIVERS_OPTIONS, &settings, &operands, &error))
        return Fail(EXIT_USAGE, error);
    if (!operands.empty())
        return Fail(EXIT_USAGE, "drivers takes no operands: " + operands[0]);
    const device::Profile* profile = FindDevice(settings.Device, &error);
    if (!profile)
        return Fail(EXIT_USAGE, error);
    device::Start(*profile);
    Plugin plugin;
    if (!LoadPlugin(&plugin, &error))
        return Fail(EXIT_FAILURE_, "cannot load the plug-in: " + error);
    int32_t result = plugin.Register(HOST_VERSION);
    if (result != 0) {
        // A registration that failed is not undone through UnRegister; the module is only
        // unloaded.
        UnloadPlugin(&plugin);
        return Fail(EXIT_FAILURE_, "DLLRegister failed with " + std::to_string(result));
    }
    // The list is read while the plug-in is still loaded and registered, ahead of the UnRegister
    // below.
    for (const device::RegisteredNode& n : device::Registered()) {
        std::string params;
        for (int32_t id : device::OwnParams(n.Record)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%x", unsigned(id));
            // Joins the ids with commas, so 16 and 42 become 0x10,0x2a. A class without any prints
            // "-" instead, which keeps the third column filled for scripts that split on tabs.
            params += (params.empty() ? "" : ",") + std::string(hex);
        }
        std::printf("%s\t%d\t%s\n", device::ClassText(n.Class).c_str(), n.Priority, params.empty() ? "-" : params.c_str());
    }
    // Reported errors go to standard error only; the status stays EXIT_OK.
    for (const device::ErrorReport& e : device::ErrorReports())
        std::fprintf(stderr, "overlay-play: NodeError %s %d\n", device::ClassText(e.Class).c_str(), e.Number);
    // This runs code inside the module, so it has to come before the unloading.
    plugin.UnRegister();
    UnloadPlugin(&plugin);
    return EXIT_OK;
}

} // namespace player

namespace {

using namespace player;

// Declared ahead because COMMANDS holds their addresses, while Help itself needs the table through
// FindCommand.
int Help(const Args& args);
int Version(const Args& args);

// FindCommand searches these rows and PrintHelp lists them in this order. The last field prints
// the command's options and is nullptr for a command that has none; a missing synopsis is "", not
// nullptr, since PrintCommand reads its first character.
constexpr Command COMMANDS[] = {
    {"play", "MEDIA [options]",
     "play MEDIA on an emulated device with the SAMI subtitles beside it (MEDIA minus its last three "
     "characters, plus SMI: clip.avi -> clip.SMI, clip.webm -> clip.wSMI); drivers are tried by "
     "priority, each that cannot start printed as declined<TAB>CLASS<TAB>RESULT before the one chosen",
     Play, PlayOptions},
    {"drivers", "[--device NAME]",
     "register the plug-in and print CLASS<TAB>PRIORITY<TAB>PARAMS per registered class, in order",
     Drivers, DriversOptions},
    {"devices", "", "print the device profiles: name, then a short description", Devices, nullptr},
    {"cues", "[--text | --classes | --class NAME] FILE.smi",
     "print the cue table the subtitle node builds from FILE: INDEX<TAB>TICKS<TAB>TEXT per cue, "
     "then end<TAB>INDEX (or end<TAB>none)",
     Cues, CuesOptions},
    {"flips", "--device NAME [--driver CLASS] [--frames N]",
     "present N marked pictures (default 10000) to a free-running display and count the frames scanned torn",
     Flips, FlipsOptions},
    {"compare", "MEDIA [--devices all|NAME,...] [--at MS] --out FILE.png",
     "play MEDIA through every driver each device offers and write one contact sheet of the screens at one "
     "time, each labelled with its device, its driver and what the driver reported (the television's frame "
     "beside the screen for QORT); prints DEVICE<TAB>CLASS<TAB>EXIT<TAB>REPORTED per picture",
     Compare, CompareOptions},
    {"help", "[COMMAND]", "print this help, or one command's", Help, nullptr},
    {"version", "", "print the version", Version, nullptr},
};

// Names must match exactly, with no abbreviations. The result points into the constant table, so
// it stays valid after the caller changes its arguments.
const Command* FindCommand(const std::string& name)
{
    for (const Command& c : COMMANDS)
        if (name == c.Name)
            return &c;
    return nullptr;
}

void PrintCommand(const Command& c)
{
    std::printf("  overlay-play %s%s%s\n", c.Name, *c.Synopsis ? " " : "", c.Synopsis);
    PrintWrapped("     ", c.Summary);
    if (c.PrintOptions)
        c.PrintOptions();
}

void PrintHelp()
{
    std::printf("overlay-play: plays media through overlay.plg on an emulated handheld and saves what its "
                "screen shows.\n\nusage:\n");
    for (const Command& c : COMMANDS)
        PrintCommand(c);
    std::printf("\n  overlay-play --help, -h, help: this text.  overlay-play --version: the version.\n"
                "  Options take their value as --opt VALUE or --opt=VALUE.\n"
                "  Exit status: 0 success, 2 bad usage, 1 any other failure (with one line on standard "
                "error).\n");
}

int Help(const Args& args)
{
    if (args.empty()) {
        PrintHelp();
        return EXIT_OK;
    }
    // Two or more names leave c null and are refused like an unknown one; args[0] exists here
    // because the empty list has returned above.
    const Command* c = args.size() == 1 ? FindCommand(args[0]) : nullptr;
    if (!c)
        return Fail(EXIT_USAGE, "help: unknown command " + args[0] + " (see overlay-play --help)");
    std::printf("usage:\n");
    PrintCommand(*c);
    return EXIT_OK;
}

int Version(const Args& args)
{
    if (!args.empty())
        return Fail(EXIT_USAGE, "version takes no arguments: " + args[0]);
    std::printf("overlay-play %s (host interface %d)\n", OVERLAY_PLAY_VERSION, int(HOST_VERSION));
    return EXIT_OK;
}

} // namespace

int main(int argc, char** argv)
{
    Args args(argv + 1, argv + argc);
    if (args.empty())
        return Fail(EXIT_USAGE, "a command is missing (see overlay-play --help)");
    // These two spellings stand where a command would, so they are handled before the table is
    // searched, which knows only the plain words help and version.
    if (args[0] == "--help" || args[0] == "-h")
        return Help({});
    if (args[0] == "--version")
        return Version({});
    const Command* command = FindCommand(args[0]);
    if (!command)
        return Fail(EXIT_USAGE, "unknown command " + args[0] + " (see overlay-play --help)");
    // The command's own name is dropped, so its function sees just its options and operands.
    args.erase(args.begin());
    // Checked here for all commands before any of them runs, so play --help needs no MEDIA, and
    // devices --help works although devices takes no arguments.
    if (AsksForHelp(args))
        return Help({command->Name});
    return command->Run(args);
}
