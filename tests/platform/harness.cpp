// The conformance harness: case registry, counting, records and their comparison, and the
// program's main. The build's own set-up (switching the emulated device on, or making the
// test font known to Wine) is PlatformSetUp, defined by each build.
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

// Set up by the build: false (with a reason printed) when the platform cannot run the cases.
bool PlatformSetUp();
void PlatformTearDown();

namespace conformance {
namespace {

// The name pointer is stored as given, not copied, so it must stay valid for the whole run.
struct Entry {
    const char* Name;
    CaseFn Fn;
};
// The list is a function-local static so that it is constructed on first use: a Registrar in
// another source file may run before this file's own globals are initialized.
std::vector<Entry>& Cases()
{
    static std::vector<Entry> cases;
    return cases;
}

int Passed = 0, Failed = 0;
// Name of the case being run. It labels failures and prefixes record keys, so it has to be set
// before a case function is called.
std::string Running;
std::map<std::string, std::string> Records;
std::map<std::string, std::string> KnownDifferences; // key: why
int PixelDumps = 0; // drawings shown whole in this run's report

// A pixel record: "bits W H TOLERANCE rows", the rows as written or, in a reference, as
// run lengths ("rle:" then the lengths of alternating runs of '.' and '#', from '.').
bool ParsePixels(const std::string& v, int* w, int* h, int* tolerance, std::string* rows)
{
    // On false the outputs may already be partly written, so callers use them only after true. An
    // empty rows field also fails, and the value is then treated as plain text.
    std::istringstream in(v);
    std::string tag;
    if (!(in >> tag >> *w >> *h >> *tolerance >> *rows) || tag != "bits")
        return false;
    if (rows->compare(0, 4, "rle:") == 0) {
        std::string decoded;
        std::istringstream runs(rows->substr(4));
        // Each run flips the character, zero-length ones included: for 3 x 2, "rle:2,3,1" decodes
        // to "..###.", six pixels.
        bool lit = false;
        for (std::string run; std::getline(runs, run, ',');) {
            long n = std::strtol(run.c_str(), nullptr, 10);
            // Bounds a single run before it is appended, so that a damaged file cannot ask for a
            // huge string; the sum of the runs is checked at the end. The product is taken in 64
            // bits to avoid int overflow.
            if (n < 0 || n > int64_t(*w) * *h)
                return false;
            decoded.append(size_t(n), lit ? '#' : '.');
            lit = !lit;
        }
        *rows = decoded;
    }
    return int64_t(*w) * *h == int64_t(rows->size());
}

// 64-bit FNV-1a of a record's value, as a reference keeps the bulky ones.
std::string Digest(const std::string& v)
{
    uint64_t h = 0xcbf29ce484222325ull;
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended into the hash;
    // the multiplication wraps modulo 2^64.
    for (unsigned char c : v)
        h = (h ^ c) * 0x100000001b3ull;
    char text[24];
    // CompareWith recognizes a digest by the leading "= ", so the two must change together.
    std::snprintf(text, sizeof text, "= %016llx", static_cast<unsigned long long>(h));
    return text;
}

// A record as a reference keeps it: pixels as run lengths, anything else as its digest.
std::string Referenced(const std::string& v)
{
    int w, h, t;
    std::string rows;
    if (!ParsePixels(v, &w, &h, &t, &rows))
        return Digest(v);
    std::string out = "bits " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(t) + " rle:";
    // The decoder also starts from '.', so rows that begin lit get a leading run of 0: "##."
    // becomes "0,2,1".
    char current = '.';
    size_t run = 0;
    for (char c : rows) {
        if (c != current) {
            out += std::to_string(run) + ",";
            current = c;
            run = 0;
        }
        ++run;
    }
    return out + std::to_string(run);
}

// Compares this build's records with another build's, one check per record of either.
void CompareWith(const char* path)
{
    std::ifstream file(path);
    if (!file) {
        Report(false, __FILE__, __LINE__, std::string("cannot read records ") + path);
        return;
    }
    std::map<std::string, std::string> theirs;
    std::string line;
    while (std::getline(file, line)) {
        // Only the first tab separates key from value; a line without one is skipped.
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            theirs[line.substr(0, tab)] = line.substr(tab + 1);
    }
    Running = "records";
    for (const auto& [key, mine] : Records) {
        auto it = theirs.find(key);
        if (it == theirs.end()) {
            Report(false, __FILE__, __LINE__, key + ": missing from " + path);
            continue;
        }
        int w1, h1, t1, w2, h2, t2;
        std::string r1, r2;
        // Either side may be raw rows or run lengths, since both are decoded first. Drawings of
        // different sizes fall through to the comparisons of text below.
        if (ParsePixels(mine, &w1, &h1, &t1, &r1) && ParsePixels(it->second, &w2, &h2, &t2, &r2) && w1 == w2 &&
            h1 == h2) {
            int differ = 0;
            for (size_t i = 0; i < r1.size(); ++i)
                differ += r1[i] != r2[i];
            // The more lenient of the two builds' tolerances applies.
            int tolerance = std::max(t1, t2);
            std::string what = key + ": " + std::to_string(differ) + " pixels differ (tolerance " +
                               std::to_string(tolerance) + ")";
            // The counter moves only for drawings beyond their tolerance, so the first three of
            // those are printed row by row and later ones get just the count.
            if (differ > tolerance && PixelDumps++ < 3) {
                // The rows that differ, this build's beside the other's.
                what += "\n    this build | the other";
                for (int y = 0; y < h1; ++y) {
                    std::string a = r1.substr(size_t(y) * w1, size_t(w1)), b = r2.substr(size_t(y) * w1, size_t(w1));
                    if (a != b)
                        what += "\n    " + std::to_string(y) + ": " + a + " | " + b;
                }
            }
            Report(differ <= tolerance, __FILE__, __LINE__, what);
            if (differ > 0 && differ <= tolerance)
                std::printf("note: %s\n", what.c_str());
            continue;
        }
        // Pixel records of equal size have been settled by tolerance above, so marking one as a
        // known difference has no effect on them.
        auto known = KnownDifferences.find(key);
        if (known != KnownDifferences.end()) {
            bool agrees = mine == it->second || Digest(mine) == it->second;
            std::printf("note: %s: %s (%s)\n", key.c_str(),
                        agrees ? "now agrees, though a difference is expected" : "differs as known",
                        known->second.c_str());
            // Counts as a pass whether or not the values agree; the note tells which it was.
            Report(true, __FILE__, __LINE__, "");
            continue;
        }
        // A reference's digest stands for the value it was taken from.
        bool same = it->second.compare(0, 2, "= ") == 0 ? Digest(mine) == it->second : mine == it->second;
        Report(same, __FILE__, __LINE__, key + ": " + mine + " vs " + it->second);
    }
    // The reverse direction. A run limited by --case fails here for every record of the other
    // cases in the file, so compare it with a file recorded under the same limit.
    for (const auto& [key, value] : theirs)
        if (!Records.count(key))
            Report(false, __FILE__, __LINE__, key + ": only in " + std::string(path));
}

} // namespace

Registrar::Registrar(const char* name, CaseFn fn) { Cases().push_back({name, fn}); }

const std::string& CurrentCase() { return Running; }

// A failure is counted and printed but does not stop the case, so code after a failed check still
// runs.
void Report(bool ok, const char* file, int line, const std::string& what)
{
    if (ok) {
        ++Passed;
        return;
    }
    ++Failed;
    const char* base = std::strrchr(file, '/');
    std::printf("FAILED %s: %s:%d: %s\n", Running.c_str(), base ? base + 1 : file, line, what.c_str());
}

void Record(const std::string& key, const std::string& value)
{
    // With Running "BlockTransfers", key "whole" is kept as "BlockTransfers/whole"; keys need to
    // be unique only within a case. A repeated key is a failure, and the later value replaces the
    // earlier.
    std::string name = Running + "/" + key;
    if (Records.count(name))
        Report(false, __FILE__, __LINE__, "record kept twice: " + name);
    Records[name] = value;
}

void RecordKnownDifference(const std::string& key, const std::string& value, const char* why)
{
    Record(key, value);
    KnownDifferences[Running + "/" + key] = why;
}

// The pixels are taken row by row and must number width * height, or ParsePixels rejects the
// record. A 2 x 1 drawing with only its first pixel lit and tolerance 0 gives "bits 2 1 0 #.".
void RecordPixels(const std::string& key, int32_t width, int32_t height, const std::vector<bool>& lit,
                  int32_t tolerance)
{
    std::string rows;
    rows.reserve(lit.size());
    for (bool b : lit)
        rows += b ? '#' : '.';
    Record(key, "bits " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(tolerance) +
                    " " + rows);
}

// Works on UTF-16 units, so a character outside the basic plane shows as two escapes. Escaping
// control characters also keeps tabs and newlines out of the line-based record files.
std::string Show(const std::u16string& s)
{
    std::string out = "\"";
    char buffer[16];
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else {
            std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(c));
            out += buffer;
        }
    }
    return out + "\"";
}

} // namespace conformance

using namespace conformance;

int main(int argc, char** argv)
{
    const char* recordPath = nullptr;
    const char* referencePath = nullptr;
    const char* againstPath = nullptr;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, fails this test and ends in the usage message.
        if (!std::strcmp(argv[i], "--record") && i + 1 < argc)
            recordPath = argv[++i];
        else if (!std::strcmp(argv[i], "--reference") && i + 1 < argc)
            referencePath = argv[++i];
        else if (!std::strcmp(argv[i], "--against") && i + 1 < argc)
            againstPath = argv[++i];
        else if (!std::strcmp(argv[i], "--case") && i + 1 < argc)
            only = argv[++i];
        else {
            std::printf("usage: %s [--record FILE] [--reference FILE] [--against FILE] [--case NAME]\n", argv[0]);
            return 2;
        }
    }
    // Unbuffered, so that what was printed before a crash in a case is not lost.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!PlatformSetUp())
        return 1;
    for (const Entry& e : Cases()) {
        if (only && std::strcmp(only, e.Name))
            continue;
        Running = e.Name;
        // A case is "ok" when it added no failures, even if it made no checks.
        int before = Failed;
        e.Fn();
        if (Failed == before)
            std::printf("ok %s\n", e.Name);
    }
    PlatformTearDown();
    if (recordPath) {
        // Binary mode keeps line ends as a bare '\n' on both builds; the map gives the lines in
        // key order.
        std::ofstream out(recordPath, std::ios::binary);
        for (const auto& [key, value] : Records)
            out << key << '\t' << value << '\n';
        if (!out)
            Report(false, __FILE__, __LINE__, std::string("cannot write records ") + recordPath);
    }
    if (referencePath) {
        std::ofstream out(referencePath, std::ios::binary);
        for (const auto& [key, value] : Records)
            out << key << '\t' << Referenced(value) << '\n';
        if (!out)
            Report(false, __FILE__, __LINE__, std::string("cannot write the reference ") + referencePath);
    }
    // Runs after the files are written, so they exist even when the comparison fails, and its
    // checks count towards the exit code.
    if (againstPath)
        CompareWith(againstPath);
    std::printf("%s: %d passed, %d failed\n", Desktop ? "desktop Windows (Wine)" : "emulated device", Passed, Failed);
    // Requiring a pass makes a run without checks fail, such as one whose --case name matches
    // nothing.
    return Failed == 0 && Passed > 0 ? 0 : 1;
}
