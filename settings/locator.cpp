#include "settings/locator.h"

#include "common/paths.h"

namespace ost {

std::optional<VirtualDubLocation> FindVirtualDub(const IStore& store) {
    if (!store.KeyExists(kMuiCacheKey)) return std::nullopt;
    for (const auto& name : store.ValueNames(kMuiCacheKey)) {
        if (ReadString(store, kMuiCacheKey, name) == "VirtualDub")
            return VirtualDubLocation{name, ChangeFileExt(name, ".jobs")};
    }
    return std::nullopt;
}

}  // namespace ost
