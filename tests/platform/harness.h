// A small assertion harness for the platform conformance suite, which builds both for the
// emulated device and as a 64-bit Windows program (no test framework is packaged for the
// Windows toolchain). Cases register themselves; CHECK macros count passes and failures;
// a run ends with "N passed, N failed". Measurements that the two builds must share (text
// extents, line breaks, drawn pixels, conversions) are also kept as records, which one
// build writes (--record FILE, or in short as a reference: --reference FILE) and the other
// compares with its own (--against FILE). wine-reference.txt is Wine's, kept with the cases,
// so that the emulated device's build compares with it where no Wine is installed.
#pragma once

#include <cstdint>
#include <sstream>
#include <type_traits>
#include <string>
#include <vector>

namespace conformance {

// Which build this is. Where Windows CE and desktop Windows document different behaviour
// for a call the plug-in makes, a case expects the CE answer on the emulated device and the
// desktop answer on Wine (OnDevice(ce, desktop)) and says why.
#ifdef _WIN32
constexpr bool Desktop = true;
#else
constexpr bool Desktop = false;
#endif
template <typename T> T OnDevice(T ce, T desktop) { return Desktop ? desktop : ce; }
// Where Wine accepts what the platform documents as refused (and the emulation refuses it):
// the documented answer on the device, Wine's on Wine. The case says which documentation.
template <typename T> T WineLenient(T documented, T wine) { return Desktop ? wine : documented; }
// Where the emulated device leaves out what the plug-in never asks for and says so by a
// refusal (the case names what): its answer on the device, the platform's on Wine.
template <typename T> T NotEmulated(T device, T wine) { return Desktop ? wine : device; }

using CaseFn = void (*)();
struct Registrar {
    Registrar(const char* name, CaseFn fn);
};

void Report(bool ok, const char* file, int line, const std::string& what);
// The name of the case running, for records.
const std::string& CurrentCase();

// A measurement the two builds must agree on, under the running case's name and key.
void Record(const std::string& key, const std::string& value);
// A measurement on which Wine is known to differ from the emulated device, which follows the
// documented behaviour there (why says how): a difference is reported as a note, not a
// failure, and an agreement as well (the note is then out of date).
void RecordKnownDifference(const std::string& key, const std::string& value, const char* why);
// A drawn area as rows of '#' (lit) and '.' (not), with the number of pixels by which the
// two builds may differ and still agree (the case says why).
void RecordPixels(const std::string& key, int32_t width, int32_t height, const std::vector<bool>& lit,
                  int32_t tolerance);

template <typename T> std::string Show(const T& v)
{
    std::ostringstream out;
    if constexpr (std::is_pointer_v<T>)
        out << static_cast<const void*>(v);
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 1)
        out << int(v);
    else if constexpr (std::is_same_v<T, char16_t>)
        out << "U+" << std::hex << uint32_t(v);
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        out << int64_t(v) << " (0x" << std::hex << uint64_t(v) << ")";
    else
        out << v;
    return out.str();
}
std::string Show(const std::u16string& s);

template <typename A, typename B>
void CheckEqual(const A& a, const B& b, const char* file, int line, const std::string& what)
{
    bool ok = a == b;
    Report(ok, file, line, ok ? std::string() : what + ": " + Show(a) + " vs " + Show(b));
}

} // namespace conformance

#define CONFORMANCE_CAT2(a, b) a##b
#define CONFORMANCE_CAT(a, b) CONFORMANCE_CAT2(a, b)
#define CASE(name)                                                                                  \
    static void name();                                                                             \
    static const ::conformance::Registrar CONFORMANCE_CAT(registrar_, name)(#name, name);           \
    static void name()

#define CHECK(cond) ::conformance::Report(bool(cond), __FILE__, __LINE__, #cond)
#define CHECK_EQ(a, b) ::conformance::CheckEqual((a), (b), __FILE__, __LINE__, #a " == " #b)
// With a note of what was being checked (a table row, a byte sequence).
#define CHECK_EQ_AT(a, b, where)                                                                    \
    ::conformance::CheckEqual((a), (b), __FILE__, __LINE__, std::string(where) + ": " #a " == " #b)
