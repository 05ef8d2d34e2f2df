/*
 * Each call works directly on the current user's registry: it opens the key it needs, does one
 * thing and closes the key again, so no handle or cached value is kept between calls. Key paths,
 * names and texts are widened for the wide-character functions and narrowed on the way back. A
 * read takes a key it cannot open as absent, while a failed create, delete or set throws
 * RegistryError.
 */
#include <windows.h>
#undef FormatMessage  // the program has its own, for its message texts

#include "common/errors.h"
#include "common/platform.h"
#include "settings/regstore.h"

namespace ost {

namespace {

using sys::Wide;

std::string Narrow(const wchar_t* text, std::size_t length) {
    return sys::Narrow(std::wstring(text, length));
}

// An open key, closed when it goes.
class Key {
public:
    // Any failure leaves the key false in a test, so a missing key and a refused one look the same
    // to callers.
    Key(const std::string& path, REGSAM access) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(path).c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

bool RegistryStore::KeyExists(const std::string& key) const {
    return static_cast<bool>(Key(key, KEY_READ));
}

void RegistryStore::CreateKey(const std::string& key) {
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &created, nullptr) != ERROR_SUCCESS)
        throw RegistryError("Failed to create key " + key);
    RegCloseKey(created);
}

void RegistryStore::DeleteKey(const std::string& key) {
    const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, Wide(key).c_str());
    // A key that is already gone counts as deleted, so deleting twice is no error.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        throw RegistryError("Failed to delete key " + key);
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, Wide(key).c_str());  // the tree call leaves the key itself
}

std::optional<RegValue> RegistryStore::GetValue(const std::string& key, const std::string& name) const {
    Key k(key, KEY_READ);
    if (!k) return std::nullopt;
    const std::wstring wname = Wide(name);
    DWORD type = 0, size = 0;
    // With no buffer, this call gives only the type and the size in bytes; an empty value needs no
    // second call.
    if (RegQueryValueExW(k.get(), wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::string data(size, '\0');
    if (size > 0 && RegQueryValueExW(k.get(), wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                     &size) != ERROR_SUCCESS)
        throw RegistryError(FormatMessage("Failed to get data for '%s'", name));
    // The second call sets the size to what it really copied, which is less if the value shrank in
    // between.
    data.resize(size);
    RegValue value{name, type, {}};
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Stored text may or may not carry a closing zero, so at most one is dropped: "ab" stored
        // in 6 bytes is 3 units, of which 2 are kept.
        std::size_t chars = data.size() / 2;
        const auto* text = reinterpret_cast<const wchar_t*>(data.data());
        if (chars > 0 && text[chars - 1] == L'\0') --chars;
        value.data = Narrow(text, chars);
    } else {
        value.data = std::move(data);
    }
    return value;
}

void RegistryStore::SetString(const std::string& key, const std::string& name, const std::string& text) {
    // The key must exist before it can be opened for writing; creating an existing one just opens
    // it.
    CreateKey(key);
    Key k(key, KEY_WRITE);
    const std::wstring data = Wide(text);
    if (!k || RegSetValueExW(k.get(), Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        throw RegistryError(FormatMessage("Failed to set data for '%s'", name));
}

std::vector<std::string> RegistryStore::ValueNames(const std::string& key) const {
    std::vector<std::string> names;
    Key k(key, KEY_READ);
    if (!k) return names;
    std::wstring name(16384, L'\0');
    for (DWORD i = 0;; ++i) {
        // The call overwrites the length with that of the name found, so it must be set to the
        // full buffer again for each name.
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueW(k.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(Narrow(name.data(), length));
    }
    return names;
}

}  // namespace ost
