// The node parameters play sets and reads: --set requests applied as the node's enumeration
// describes each row, the subtitle node's class setting, the NodeError reports, and results
// as the messages name them.
#include "play.h"
#include "subtitles.h"

#include "../overlay/host/services.h"
#include "../overlay/subtitle/sami.h"
#include "../overlay/subtitle/subtitle.h"

#include <cstdio>

namespace player {

std::string ResultText(int32_t r)
{
    switch (r) {
    case ERR_OUT_OF_MEMORY:
        return "-2 (out of memory)";
    case ERR_INVALID_PARAM:
        return "-4 (invalid parameter)";
    case ERR_DEVICE_ERROR:
        return "-5 (device error)";
    case ERR_NOT_SUPPORTED:
        return "-10 (not supported)";
    case ERR_NOT_COMPATIBLE:
        return "-15 (not compatible)";
    }
    return std::to_string(r);
}
// Applies "CLASS.ID=VALUE" to the registered node of CLASS, the value read as the row of
// that id in the node's enumeration says.
bool ApplySet(const SetRequest& set, std::string* error)
{
    std::string cls = device::ClassText(set.Class);
    std::string what = "--set " + set.Text + ": ";
    Node* node = NodeFind(set.Class);
    if (!node) {
        *error = what + "no node of class " + cls + " on this device";
        return false;
    }
    ParamDef row = {};
    bool found = false;
    for (int32_t i = 0; node->Enum && node->Enum(node, i, &row) == ERR_NONE; ++i)
        if (row.Id == set.Id) {
            found = true;
            break;
        }
    if (!found) {
        *error = what + cls + " has no parameter " + std::to_string(set.Id);
        return false;
    }
    if (row.Flags & PARAM_READONLY) {
        *error = what + "the parameter is read-only";
        return false;
    }
    int32_t result;
    std::string held; // what the node holds afterwards, when that differs from the value asked
    bool differs = false;
    if (row.Type == TYPE_STRING) {
        std::u16string wide;
        if (!Widen(set.Value, &wide)) {
            *error = what + "the value is not UTF-8 text";
            return false;
        }
        result = device::SetParam(node, set.Id, wide.c_str(), int32_t((wide.size() + 1) * sizeof(char16_t)));
        std::u16string back(4096, 0);
        if (result == ERR_NONE &&
            device::GetParam(node, set.Id, back.data(), int32_t(back.size() * sizeof(char16_t))) == ERR_NONE) {
            back.resize(std::char_traits<char16_t>::length(back.c_str()));
            differs = back != wide;
            held = Utf8(back);
        }
    } else {
        int64_t v = 0;
        if (!ParseInt(set.Value, &v) || v < INT32_MIN || v > UINT32_MAX) {
            *error = what + "the parameter takes a number";
            return false;
        }
        int32_t word = int32_t(uint32_t(v));
        result = device::SetParam(node, set.Id, &word, sizeof word);
        int32_t back = 0;
        if (result == ERR_NONE && device::GetParam(node, set.Id, &back, sizeof back) == ERR_NONE && back != word) {
            differs = true;
            held = std::to_string(back);
        }
    }
    if (result != ERR_NONE) {
        *error = what + "Set returned " + ResultText(result);
        return false;
    }
    // The node keeps its values within its own limits: say what it took.
    if (differs)
        std::printf("set\t%s.%d=%s\tasked %s\n", cls.c_str(), set.Id, held.c_str(), set.Value.c_str());
    return true;
}

// Reports NodeError calls made since the last look.
void ReportNodeErrors(size_t* reported)
{
    const auto& reports = device::ErrorReports();
    for (; *reported < reports.size(); ++*reported) {
        const device::ErrorReport& e = reports[*reported];
        std::printf("NodeError\t%s\t%d\n", device::ClassText(e.Class).c_str(), e.Number);
    }
    std::fflush(stdout);
}

// The subtitle node's class setting, as text.
std::string NodeClassSetting()
{
    Node* node = NodeFind(SUBTITLE_CLASS);
    char16_t value[SAMI_CLASS_CHARS + 1] = {};
    if (!node || device::GetParam(node, SUBTITLE_SAMI_CLASS, value, sizeof value) != ERR_NONE)
        return "";
    return Utf8(value);
}

} // namespace player
