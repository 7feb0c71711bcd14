// The device's loader matches a library by the whole path it is asked for: a plain name and
// the system directory find the library, any other directory nothing, and the call log says
// which path was asked for.
#include "plugin_fixture.h"

namespace {

class Loader : public DeviceTest {};

TEST_F(Loader, LibrariesAreFoundByNameOrInTheSystemDirectoryOnly)
{
    StartDevice("default");
    struct Case {
        const char16_t* Path;
        bool Found;
        const char* Logged;
    };
    const Case cases[] = {
        {u"gx.dll", true, "LoadLibraryW gx.dll"},
        {u"GX.DLL", true, "LoadLibraryW gx.dll"},
        {u"\\Windows\\gx.dll", true, "LoadLibraryW gx.dll from \\Windows\\"},
        {u"/windows/GX.dll", true, "LoadLibraryW gx.dll from /windows/"},
        {u"\\Storage Card\\gx.dll", false, "LoadLibraryW gx.dll missing from \\Storage Card\\"},
        {u"\\gx.dll", false, "LoadLibraryW gx.dll missing from \\"},
        {u"\\Windows\\System\\gx.dll", false, "LoadLibraryW gx.dll missing from \\Windows\\System\\"},
        {u"nothing.dll", false, "LoadLibraryW nothing.dll missing"},
    };
    HMODULE first = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Logged);
        size_t from = device::CallLog().size();
        HMODULE m = LoadLibraryW(c.Path);
        EXPECT_EQ(m != nullptr, c.Found);
        ASSERT_GT(device::CallLog().size(), from);
        EXPECT_EQ(device::CallLog()[from], c.Logged);
        if (m && !first) {
            first = m; // held to the end, so that every later load finds it
            continue;
        }
        EXPECT_TRUE(!m || m == first) << "one module, however it was asked for";
        if (m)
            FreeLibrary(m);
    }
    EXPECT_EQ(FreeLibrary(first), 1);
}

} // namespace
