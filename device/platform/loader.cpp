// The device's module loader: LoadLibraryW and FreeLibrary over the emulated platform
// libraries, export lookup, thread notifications, and plug-in files mapped from disk whose
// library entry runs on attach and detach, as the device's loader runs a DLL's entry point.
#include "../../overlay/platform/wince.h"
#include "../internal.h"
#include "../libs/catalog.h"

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <link.h>
#include <list>
#include <map>
#include <set>

struct Module {
    std::string FileName; // lower case
    int32_t References = 0;
    bool ThreadCallsDisabled = false;
    // Emulated library
    std::vector<device::Export> Exports;
    // Plug-in file
    void* Image = nullptr;
    DllEntryFn Entry = nullptr;
};

namespace device {
namespace {

std::map<std::string, EmulatedLibrary> Installed; // by lower-case file name
std::set<std::string> HiddenLibraries;
std::set<std::pair<std::string, std::u16string>> HiddenExports;
std::list<Module> Modules; // stable addresses: handles point into it

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

// The file name of a device path, lower case; non-ASCII characters never match a library.
std::string BaseName(const tchar_t* path)
{
    std::string name;
    for (; path && *path; ++path) {
        if (*path == '\\' || *path == '/')
            name.clear();
        else
            name += *path < 0x80 ? char(*path) : '\x01';
    }
    return Lower(name);
}

// The folder part of path as given (the device looks a library up by its name alone), for
// the log: empty for a bare name.
std::string FolderOf(const tchar_t* path)
{
    std::string folder, part;
    for (; path && *path; ++path) {
        part += *path < 0x80 ? char(*path) : '\x01';
        if (*path == '\\' || *path == '/') {
            folder += part;
            part.clear();
        }
    }
    return folder;
}

// Where the device keeps its libraries: a bare name is found there, and a folder other than
// this one (without regard to case, '/' read as '\\') holds none.
bool SystemFolder(std::string_view folder)
{
    constexpr std::string_view SYSTEM = "\\windows\\";
    if (folder.size() != SYSTEM.size())
        return false;
    for (size_t i = 0; i < folder.size(); ++i)
        if ((folder[i] == '/' ? '\\' : AsciiLower(folder[i])) != SYSTEM[i])
            return false;
    return true;
}

// The image's entry point as its file header gives it, relative to the load address.
bool ReadEntry(const std::string& path, uintptr_t* entry)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char ident[EI_NIDENT] = {};
    if (!file.read(reinterpret_cast<char*>(ident), EI_NIDENT) || ident[EI_MAG0] != ELFMAG0 ||
        ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 || ident[EI_MAG3] != ELFMAG3)
        return false;
    file.seekg(0);
    if (ident[EI_CLASS] == ELFCLASS32) {
        Elf32_Ehdr h;
        if (!file.read(reinterpret_cast<char*>(&h), sizeof h))
            return false;
        *entry = h.e_entry;
    } else {
        Elf64_Ehdr h;
        if (!file.read(reinterpret_cast<char*>(&h), sizeof h))
            return false;
        *entry = uintptr_t(h.e_entry);
    }
    return *entry != 0;
}

// The module a handle names; Modules.end() for anything that is not a loaded module, so a
// stale or made-up handle is never followed.
std::list<Module>::iterator FindModule(HMODULE handle)
{
    return std::find_if(Modules.begin(), Modules.end(), [&](const Module& m) { return &m == handle; });
}

} // namespace

void InstallLibrary(EmulatedLibrary library)
{
    std::string name = Lower(library.FileName);
    Installed.insert_or_assign(name, std::move(library));
}

void HideLibrary(std::string_view fileName) { HiddenLibraries.insert(Lower(fileName)); }

void HideExport(std::string_view fileName, std::u16string_view exportName)
{
    HiddenExports.insert({Lower(fileName), std::u16string(exportName)});
}

int32_t LoadedModules()
{
    int32_t n = 0;
    for (const Module& m : Modules)
        if (!m.Image)
            n += m.References;
    return n;
}

bool ThreadCallsDisabled(HMODULE module)
{
    auto it = FindModule(module);
    return it != Modules.end() && it->ThreadCallsDisabled;
}

HMODULE LoadPlugin(const std::string& path, std::string* error)
{
    uintptr_t entryOffset = 0;
    if (!ReadEntry(path, &entryOffset)) {
        if (error)
            *error = "not a loadable library: " + path;
        return nullptr;
    }
    void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!image) {
        if (error)
            *error = dlerror();
        return nullptr;
    }
    link_map* map = nullptr;
    if (dlinfo(image, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        dlclose(image);
        if (error)
            *error = "cannot find the load address of " + path;
        return nullptr;
    }
    Module& m = Modules.emplace_back();
    m.FileName = path;
    m.References = 1;
    m.Image = image;
    m.Entry = reinterpret_cast<DllEntryFn>(map->l_addr + entryOffset);
    m.Entry(&m, DLL_PROCESS_ATTACH, nullptr);
    Log("LoadPlugin " + path);
    return &m;
}

void FreePlugin(HMODULE module)
{
    auto it = FindModule(module);
    if (it == Modules.end() || !it->Image)
        return;
    it->Entry(module, DLL_PROCESS_DETACH, nullptr);
    dlclose(it->Image);
    Modules.erase(it);
}

void* PluginSymbol(HMODULE module, const char* name)
{
    auto it = FindModule(module);
    return it != Modules.end() && it->Image && name ? dlsym(it->Image, name) : nullptr;
}

void ResetModules(const Profile& profile)
{
    // Plug-in images stay mapped across a restart: their records may still be in use by the
    // caller that loaded them.
    Modules.remove_if([](const Module& m) { return !m.Image; });
    Installed.clear();
    HiddenLibraries.clear();
    HiddenExports.clear();
    for (const char* name : profile.Libraries)
        if (auto library = MakeLibrary(Lower(name)))
            InstallLibrary(std::move(*library));
}

} // namespace device

using namespace device;

extern "C" HMODULE LoadLibraryW(const tchar_t* name)
{
    std::string file = BaseName(name);
    std::string folder = FolderOf(name);
    std::string from = folder.empty() ? "" : " from " + folder;
    auto lib = Installed.find(file);
    // Matched by the whole path: libraries are in the system folder only, so a path into any
    // other folder finds nothing, and the log tells a load from there from a plain one.
    if (lib == Installed.end() || HiddenLibraries.count(file) || (!folder.empty() && !SystemFolder(folder))) {
        Log("LoadLibraryW " + file + " missing" + from);
        return nullptr;
    }
    if (!device::AllocationAllowed(device::AllocKind::Library)) {
        Log("LoadLibraryW " + file + " out of memory" + from);
        return nullptr;
    }
    Log("LoadLibraryW " + file + from);
    for (Module& m : Modules)
        if (!m.Image && m.FileName == file) {
            ++m.References;
            return &m;
        }
    Module& m = Modules.emplace_back();
    m.FileName = file;
    m.References = 1;
    for (const Export& e : lib->second.Exports)
        if (!HiddenExports.count({file, std::u16string(e.Name)}))
            m.Exports.push_back(e);
    return &m;
}

extern "C" BOOL FreeLibrary(HMODULE module)
{
    auto it = FindModule(module);
    if (it == Modules.end() || it->Image)
        return 0;
    Log("FreeLibrary " + it->FileName);
    if (--it->References == 0)
        Modules.erase(it);
    return 1;
}

extern "C" BOOL DisableThreadLibraryCalls(HMODULE module)
{
    auto it = FindModule(module);
    if (it == Modules.end())
        return 0;
    it->ThreadCallsDisabled = true;
    return 1;
}

extern "C" void* GetProcAddressW(HMODULE module, const tchar_t* name)
{
    auto it = FindModule(module);
    if (it == Modules.end() || !name)
        return nullptr;
    // An export hidden while its library was loaded is missing from then on, as in a module
    // loaded again from elsewhere.
    if (HiddenExports.count({it->FileName, std::u16string(name)}))
        return nullptr;
    for (const Export& e : it->Exports)
        if (std::u16string_view(e.Name) == std::u16string_view(name))
            return e.Address;
    return nullptr;
}
