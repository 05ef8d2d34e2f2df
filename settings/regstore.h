#pragma once
// The settings store on Windows: the current user's registry itself.

#include "settings/store.h"

namespace ost {

class RegistryStore : public IStore {
public:
    bool KeyExists(const std::string& key) const override;
    void CreateKey(const std::string& key) override;
    void DeleteKey(const std::string& key) override;
    std::optional<RegValue> GetValue(const std::string& key, const std::string& name) const override;
    void SetString(const std::string& key, const std::string& name, const std::string& text) override;
    std::vector<std::string> ValueNames(const std::string& key) const override;
};

}  // namespace ost
