/*
 * Looks through two keys of the store for a value whose text is exactly "VirtualDub" and takes the
 * program's path from that value's name. The second key is read only when the first gives nothing,
 * and one ReadTogether covers both.
 */
#include "settings/locator.h"

#include "common/paths.h"

#include <string_view>

namespace ost {

namespace {

constexpr std::string_view kFriendlyName = ".FriendlyAppName";

std::optional<VirtualDubLocation> FindIn(const IStore& store, const char* key, std::string_view suffix) {
    if (!store.KeyExists(key)) return std::nullopt;
    std::optional<VirtualDubLocation> found;
    store.ForEachValue(key, [&](const RegValue& value) {
        const std::string& name = value.name;
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return true;
        if (TextOf(value) != "VirtualDub") return true;
        // With the suffix, "C:\V\VirtualDub.exe.FriendlyAppName" gives the program
        // "C:\V\VirtualDub.exe" and the jobs path "C:\V\VirtualDub.jobs".
        const std::string program = name.substr(0, name.size() - suffix.size());
        found = VirtualDubLocation{program, ChangeFileExt(program, ".jobs")};
        return false;
    });
    return found;
}

}  // namespace

std::optional<VirtualDubLocation> FindVirtualDub(const IStore& store) {
    std::optional<VirtualDubLocation> found;
    store.ReadTogether([&] {
        found = FindIn(store, kMuiCacheKey, {});
        if (!found) found = FindIn(store, kVistaMuiCacheKey, kFriendlyName);
    });
    return found;
}

}  // namespace ost
