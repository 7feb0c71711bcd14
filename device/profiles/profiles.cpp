// All profiles in one list, family after family, lookup by name, and copies to change.
#include "families.h"

#include <vector>

namespace device {
namespace {

// Gathers the family tables into one list and serves it whole or by name; ProfileCopy gives a
// caller a profile whose platform answers can change. The list's entries are shallow copies: their
// pointers and spans still refer to the families' constants.
std::vector<Profile> Collect()
{
    std::vector<Profile> all;
    for (std::span<const Profile> family :
         {PlainProfiles(), GameApiProfiles(), RawProfiles(), DirectDrawProfiles(), XScaleProfiles(), TvOutProfiles()})
        all.insert(all.end(), family.begin(), family.end());
    return all;
}

} // namespace

std::span<const Profile> Profiles()
{
    // Built once, on the first call, and never changed, so pointers from FindProfile stay valid.
    static const std::vector<Profile> all = Collect();
    return all;
}

const Profile* FindProfile(std::string_view name)
{
    for (const Profile& p : Profiles())
        if (name == p.Name)
            return &p;
    return nullptr;
}

ProfileCopy::ProfileCopy(const device::Profile& base)
    : Profile(base), answers_(base.Platform.begin(), base.Platform.end())
{
    Profile.Platform = answers_;
}

ProfileCopy::ProfileCopy(const ProfileCopy& other) : Profile(other.Profile), answers_(other.answers_)
{
    // The copied span still points into other's answers, which may change or be destroyed first.
    Profile.Platform = answers_;
}

ProfileCopy& ProfileCopy::operator=(const ProfileCopy& other)
{
    Profile = other.Profile;
    answers_ = other.answers_;
    Profile.Platform = answers_;
    return *this;
}

int32_t ProfileCopy::PlatformAnswer(int32_t id) const
{
    for (const auto& [answered, value] : answers_)
        if (answered == id)
            return value;
    return 0;
}

void ProfileCopy::SetPlatform(int32_t id, int32_t value)
{
    bool listed = false;
    for (auto& [answered, answer] : answers_)
        if (answered == id)
            answer = value, listed = true;
    if (!listed)
        answers_.emplace_back(id, value);
    // Appending can move the vector's storage and lengthens it, so the span is set again.
    Profile.Platform = answers_;
}

} // namespace device
