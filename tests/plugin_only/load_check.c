/* Loads overlay.plg as built alone and runs its entry points against a host where nothing is
 * present: every service the plug-in imports is a stub that returns 0 (null, nothing found).
 * Checks that the file loads with all its imports bound, that the library entry runs, that
 * a wrong interface version is refused before any host call, and that registration and
 * unregistration run through every driver without a display path. In the device build this
 * executes the devices' own instruction set under an XScale model. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { DLL_PROCESS_DETACH = 0, DLL_PROCESS_ATTACH = 1, MAX_CALLS = 4096 };

static const char* calls[MAX_CALLS];
static int callCount;

long StubCalled(const char* name)
{
    if (callCount < MAX_CALLS)
        calls[callCount] = name;
    ++callCount;
    return 0;
}

static int called(const char* name, int from)
{
    for (int i = from; i < callCount && i < MAX_CALLS; ++i)
        if (strcmp(calls[i], name) == 0)
            return 1;
    return 0;
}

static int failures;

static void expect(int ok, const char* what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    failures += !ok;
}

typedef int32_t (*EntryFn)(void* module, uint32_t reason, void* reserved);

/* The image's entry point (the library entry), which the device's loader calls itself. */
static EntryFn LibraryEntry(const char* path, const struct link_map* map)
{
    ElfW(Ehdr) header;
    FILE* f = fopen(path, "rb");
    size_t got = f ? fread(&header, 1, sizeof header, f) : 0;
    if (f)
        fclose(f);
    if (got != sizeof header || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || !header.e_entry)
        return NULL;
    return (EntryFn)(map->l_addr + header.e_entry);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: overlay-load-check overlay.plg\n");
        return 2;
    }
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        fprintf(stderr, "overlay-load-check: %s\n", dlerror());
        return 1;
    }
    struct link_map* map = NULL;
    int32_t (*reg)(int32_t) = (int32_t (*)(int32_t))dlsym(plugin, "DLLRegister");
    int32_t (*unreg)(void) = (int32_t (*)(void))dlsym(plugin, "DLLUnRegister");
    EntryFn entry = dlinfo(plugin, RTLD_DI_LINKMAP, &map) == 0 ? LibraryEntry(argv[1], map) : NULL;
    expect(reg && unreg, "DLLRegister and DLLUnRegister exported");
    expect(entry != NULL, "library entry found");
    if (!reg || !unreg || !entry)
        return 1;

    int before = callCount;
    expect(entry(plugin, DLL_PROCESS_ATTACH, NULL) == 1, "library entry on attach returns TRUE");
    expect(called("DisableThreadLibraryCalls", before), "attach disables thread notifications");

    before = callCount;
    expect(reg(271) == -15, "DLLRegister(271) refused with -15");
    expect(callCount == before, "a refused version calls no host service");

    before = callCount;
    expect(reg(272) == 0, "DLLRegister(272) returns 0 with no display path present");
    expect(unreg() == 0, "DLLUnRegister returns 0");
    expect(called("OvlDone", before), "unregistration hands the records to OvlDone");
    expect(entry(plugin, DLL_PROCESS_DETACH, NULL) == 1, "library entry on detach returns TRUE");
    dlclose(plugin);

    printf("%d host service calls\n", callCount);
    printf("%s\n", failures ? "overlay-load-check: FAILED" : "overlay-load-check: passed");
    return failures ? 1 : 0;
}
