// All profiles in one list, family after family, and lookup by name.
#include "families.h"

#include <vector>

namespace device {
namespace {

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

} // namespace device
