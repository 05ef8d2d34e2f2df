// Which store the user has: the registry on Windows, a file in the registry's export format
// elsewhere.

#include <filesystem>
#include <system_error>

#include "settings/store.h"
#ifdef _WIN32
#include "settings/regstore.h"
#else
#include "settings/regfile.h"
#endif

namespace ost {

std::shared_ptr<IStore> OpenUserStore([[maybe_unused]] const std::string& configFolder) {
#ifdef _WIN32
    return std::make_shared<RegistryStore>();
#else
    std::error_code ignored;  // a folder that cannot be made is said when the store is read
    std::filesystem::create_directories(configFolder, ignored);
    return std::make_shared<RegFileStore>(configFolder + "/user.reg");
#endif
}

}  // namespace ost
