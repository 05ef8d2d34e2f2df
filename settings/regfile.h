#pragma once
// The store used where there is no Windows registry: one file in the registry-export text format
// ("Windows Registry Editor Version 5.00") holding the current user's keys. Every change is
// written at once, atomically; a file that cannot be parsed is kept aside, never overwritten.

#include <string>
#include <vector>

#include "settings/store.h"

namespace ost {

class RegFileStore : public IStore {
public:
    explicit RegFileStore(std::string path);

    const std::string& path() const { return path_; }
    // A message for the user about a store file kept aside at load, given once; else "".
    std::string TakeNotice();

    bool KeyExists(const std::string& key) const override;
    void CreateKey(const std::string& key) override;
    void DeleteKey(const std::string& key) override;
    std::optional<RegValue> GetValue(const std::string& key, const std::string& name) const override;
    void SetString(const std::string& key, const std::string& name, const std::string& text) override;
    std::vector<std::string> ValueNames(const std::string& key) const override;

    // The store's text as written to disk.
    std::string Serialize() const;
    // Parses a store's bytes (UTF-8, or UTF-16 with a byte-order mark); false when they are not
    // a registry export.
    bool Parse(const std::string& bytes);

private:
    struct Key {
        std::string path;  // with its root, e.g. "HKEY_CURRENT_USER\Software\ostrevin"
        std::vector<RegValue> values;
    };
    Key* FindKey(const std::string& full);
    const Key* FindKey(const std::string& full) const;
    Key& EnsureKey(const std::string& full);
    // Writes the file; on failure the keys go back to `before` and the error is rethrown.
    void Commit(std::vector<Key> before);
    void Load();

    std::string path_;
    std::vector<Key> keys_;
    std::string notice_;
    bool frozen_ = false;  // the file on disk could not be parsed nor kept aside
};

// UTF-8 and UTF-16LE, for the registry's string data and exported files.
std::string Utf16LeToUtf8(const std::string& bytes);
std::string Utf8ToUtf16Le(const std::string& text);

}  // namespace ost
