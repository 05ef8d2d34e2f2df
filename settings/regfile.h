#pragma once
// The store used where there is no Windows registry: one file in the registry-export text format
// ("Windows Registry Editor Version 5.00") holding the current user's keys. Every change is a
// transaction under a lock on a file beside it: the file is read as it is now, the change
// applied, and the whole written once, atomically, so other writers' values survive. A file
// that cannot be parsed is kept aside, never overwritten.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/platform.h"
#include "settings/store.h"

namespace ost {

class RegFileStore : public IStore {
public:
    explicit RegFileStore(std::string path);

    // Larger store files are left alone: no settings come near this.
    static constexpr std::uint64_t kMaxBytes = 64ull << 20;

    const std::string& path() const { return path_; }
    // A message for the user about a store file kept aside or left alone at load, given once;
    // else "".
    std::string TakeNotice();
    // True when the file on disk is left alone for the whole run: nothing will be saved.
    bool Frozen() const { return frozen_; }

    bool KeyExists(const std::string& key) const override;
    void CreateKey(const std::string& key) override;
    void DeleteKey(const std::string& key) override;
    std::optional<RegValue> GetValue(const std::string& key, const std::string& name) const override;
    void SetString(const std::string& key, const std::string& name, const std::string& text) override;
    std::vector<std::string> ValueNames(const std::string& key) const override;
    void Transact(const std::function<void()>& changes) override;
    void ReadTogether(const std::function<void()>& reads) const override;

    // The store's text as written to disk.
    std::string Serialize() const;
    // Parses a store's bytes (UTF-8, ANSI for "REGEDIT4", or UTF-16 of either byte order with a
    // byte-order mark); false when they are not a registry export.
    bool Parse(const std::string& bytes);

    struct Key {
        std::string path;  // with its root, e.g. "HKEY_CURRENT_USER\Software\ostrevin"
        std::vector<RegValue> values;
        std::unordered_map<std::string, std::size_t> byName;  // folded name -> place in values
    };
    struct State {
        std::vector<Key> keys;                                // in the file's order
        std::unordered_map<std::string, std::size_t> byPath;  // folded path -> place in keys
        std::unordered_map<std::string, int> prefixes;        // folded paths of keys and their parents
    };

private:
    struct Change {
        enum Kind { Create, Delete, Set } kind;
        std::string full, name, message;
    };
    void Load();
    // Reads the file again when another writer changed it. Outside a transaction a file that
    // cannot be read leaves the view as it was; 0 or the reason it could not be read.
    int Refresh() const;
    int ReadFrom(const std::string& bytes) const;
    const std::string* FirstChange(const State& before, const std::string& after) const;
    void Record(Change change);

    std::string path_;
    mutable State state_;
    mutable sys::Stamp stamp_;  // of the file the view was read from
    mutable std::string disk_;  // its bytes
    mutable int batch_ = 0;     // inside ReadTogether or Transact: the view stays as it is
    bool inTransaction_ = false;
    std::vector<Change> changes_;
    std::string notice_;
    bool frozen_ = false;
};

// UTF-8 and UTF-16LE, for the registry's string data and exported files.
std::string Utf16LeToUtf8(const std::string& bytes);
std::string Utf8ToUtf16Le(const std::string& text);

}  // namespace ost
