// Which store the user has: the registry on Windows, a file in the registry's export format
// elsewhere, or that file beside a portable program.

#include <atomic>
#include <filesystem>
#include <system_error>

#include "common/platform.h"
#include "settings/regfile.h"
#include "settings/store.h"
#ifdef _WIN32
#include "settings/regstore.h"
#endif

namespace ost {

namespace {

std::atomic<bool> portableAsked{false};

}  // namespace

std::string PortableSettingsFile(const std::string& programFolder, bool asked) {
    const std::string file = programFolder + sys::kPathSeparator + kPortableSettingsName;
    return asked || sys::KindOf(file) != sys::Kind::Missing ? file : std::string();
}

void AskForPortableSettings() {
    portableAsked = true;
}

std::string PortableSettingsInUse() {
    return PortableSettingsFile(sys::ProgramFolder(), portableAsked);
}

std::shared_ptr<IStore> OpenUserStore([[maybe_unused]] const std::string& configFolder) {
    if (const std::string portable = PortableSettingsInUse(); !portable.empty())
        return std::make_shared<RegFileStore>(portable);
#ifdef _WIN32
    return std::make_shared<RegistryStore>();
#else
    std::error_code ignored;  // a folder that cannot be made is said when the store is read
    std::filesystem::create_directories(configFolder, ignored);
    return std::make_shared<RegFileStore>(configFolder + "/user.reg");
#endif
}

}  // namespace ost
