// overlay-play: plays media on an emulated handheld through the overlay.plg plug-in, and
// lists devices, drivers and subtitle cues.
#include "commands.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace player {

int Fail(int status, const std::string& message)
{
    std::fprintf(stderr, "overlay-play: %s\n", message.c_str());
    return status;
}

std::string ClassName(FourCC cls)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char(cls >> (8 * i) & 0xFF);
    return s;
}

const device::Profile* TakeDevice(Args& args, std::string* error)
{
    std::string name = "default";
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--device") {
            if (i + 1 >= args.size()) {
                *error = "--device needs a profile name";
                return nullptr;
            }
            name = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            break;
        }
    const device::Profile* profile = device::FindProfile(name);
    if (!profile)
        *error = "unknown device: " + name + " (see overlay-play devices)";
    return profile;
}

static std::string PluginPath()
{
    if (const char* env = std::getenv("OVERLAY_PLG"); env && *env)
        return env;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path(".") : self.parent_path()) / "overlay.plg";
}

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

void UnloadPlugin(Plugin* plugin)
{
    if (plugin->Module)
        device::FreePlugin(plugin->Module);
    plugin->Module = nullptr;
}

int Devices(const Args& args)
{
    if (!args.empty())
        return Fail(EXIT_USAGE, "usage: overlay-play devices");
    for (const device::Profile& p : device::Profiles())
        std::printf("%s\t%s\n", p.Name, p.Description);
    return EXIT_OK;
}

int Drivers(const Args& given)
{
    Args args = given;
    std::string error;
    const device::Profile* profile = TakeDevice(args, &error);
    if (!profile)
        return Fail(args.size() > 0 && args[0] == "--device" ? EXIT_USAGE : EXIT_FAILURE_, error);
    if (!args.empty())
        return Fail(EXIT_USAGE, "usage: overlay-play drivers [--device NAME]");
    device::Start(*profile);
    Plugin plugin;
    if (!LoadPlugin(&plugin, &error))
        return Fail(EXIT_FAILURE_, "cannot load the plug-in: " + error);
    int32_t result = plugin.Register(272);
    if (result != 0) {
        UnloadPlugin(&plugin);
        return Fail(EXIT_FAILURE_, "DLLRegister failed with " + std::to_string(result));
    }
    for (const device::RegisteredNode& n : device::Registered()) {
        std::string params;
        for (int32_t id : device::OwnParams(n.Record)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%x", unsigned(id));
            params += (params.empty() ? "" : ",") + std::string(hex);
        }
        std::printf("%s\t%d\t%s\n", ClassName(n.Class).c_str(), n.Priority, params.empty() ? "-" : params.c_str());
    }
    for (const device::ErrorReport& e : device::ErrorReports())
        std::fprintf(stderr, "overlay-play: NodeError %s %d\n", ClassName(e.Class).c_str(), e.Number);
    plugin.UnRegister();
    UnloadPlugin(&plugin);
    return EXIT_OK;
}

} // namespace player

static void Usage()
{
    std::fprintf(stderr, "usage: overlay-play play MEDIA [options]\n"
                         "       overlay-play drivers [--device NAME]\n"
                         "       overlay-play devices\n"
                         "       overlay-play cues FILE.smi\n"
                         "       overlay-play flips --device NAME [--driver CLASS] [--frames N]\n");
}

int main(int argc, char** argv)
{
    using namespace player;
    if (argc < 2) {
        Usage();
        return EXIT_USAGE;
    }
    std::string command = argv[1];
    Args args(argv + 2, argv + argc);
    if (command == "devices")
        return Devices(args);
    if (command == "drivers")
        return Drivers(args);
    if (command == "play")
        return Play(args);
    if (command == "cues")
        return Cues(args);
    if (command == "flips")
        return Flips(args);
    Usage();
    return EXIT_USAGE;
}
