#include "settings/locator.h"

#include "common/paths.h"

namespace ost {

std::optional<VirtualDubLocation> FindVirtualDub(const IStore& store) {
    std::optional<VirtualDubLocation> found;
    store.ReadTogether([&] {
        if (!store.KeyExists(kMuiCacheKey)) return;
        for (const auto& name : store.ValueNames(kMuiCacheKey)) {
            if (ReadString(store, kMuiCacheKey, name) == "VirtualDub") {
                found = VirtualDubLocation{name, ChangeFileExt(name, ".jobs")};
                return;
            }
        }
    });
    return found;
}

}  // namespace ost
