/*
 * Gives a store its string reads and its value-by-value defaults, built on the virtual calls a
 * store supplies. ReadString fetches with GetValue and leaves the type rules to TextOf; ReplaceKey
 * and ForEachValue serve a store that does not override them.
 */
#include "settings/store.h"

#include "common/errors.h"

namespace ost {

void IStore::ReplaceKey(const std::string& key, std::size_t count, const StringValueAt& at) {
    try {
        DeleteKey(key);
    } catch (const Error&) {
        // As with the registry, a key that will not go is left; the writes below still try.
    }
    std::string name;
    const std::string* text = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        // `at` must point `text` at a string that lives until SetString returns.
        at(i, name, text);
        SetString(key, name, *text);
    }
}

bool ValueExists(const IStore& store, const std::string& key, const std::string& name) {
    return store.GetValue(key, name).has_value();
}

std::string ReadString(const IStore& store, const std::string& key, const std::string& name) {
    auto value = store.GetValue(key, name);
    return value ? TextOf(*value) : std::string();
}

std::string TextOf(const RegValue& value) {
    if (value.data.empty()) return {};
    if (value.type != kRegSz && value.type != kRegExpandSz)
        throw RegistryError(FormatMessage("Invalid data type for '%s'", value.name));
    return value.data.substr(0, value.data.find('\0'));
}

void IStore::ForEachValue(const std::string& key, const std::function<bool(const RegValue&)>& visit) const {
    for (const auto& name : ValueNames(key)) {
        auto value = GetValue(key, name);
        // A listed name that yields no value is passed over without ending the loop.
        if (value && !visit(*value)) return;
    }
}

}  // namespace ost
