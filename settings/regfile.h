#pragma once
// The store used where there is no Windows registry: one file in the registry-export text format
// ("Windows Registry Editor Version 5.00") holding the current user's keys. Every change is a
// transaction under a lock on a file beside it: the file is read as it is now, the change
// applied, and the whole written once, atomically, so other writers' values survive. A file
// that cannot be parsed is kept aside, never overwritten; one cut short is read as far as it is
// whole. Where the folder takes no new file the store is rewritten in place, with a copy in the
// lock file that finishes the rewrite after a kill.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/platform.h"
#include "settings/keytree.h"
#include "settings/regtext.h"
#include "settings/store.h"

namespace ost {

class RegFileStore : public IStore {
public:
    // A read-only store (one named for a single command) is never written, renamed or locked: a
    // file that is not a store throws Error naming it, and a cut one is read as far as it is whole.
    enum class Access { ReadWrite, ReadOnly };
    explicit RegFileStore(std::string path, Access access = Access::ReadWrite);

    // Larger store files are left alone: no settings come near this.
    static constexpr std::uint64_t kMaxBytes = 64ull << 20;

    const std::string& path() const { return path_; }
    // A message for the user about a store file kept aside or left alone at load, given once;
    // else "".
    std::string TakeNotice() override;
    // True when the file on disk is left alone for the whole run: nothing will be saved.
    bool Frozen() const override { return frozen_; }

    bool KeyExists(const std::string& key) const override;
    void CreateKey(const std::string& key) override;
    void DeleteKey(const std::string& key) override;
    std::optional<RegValue> GetValue(const std::string& key, const std::string& name) const override;
    void SetString(const std::string& key, const std::string& name, const std::string& text) override;
    std::vector<std::string> ValueNames(const std::string& key) const override;
    void ForEachValue(const std::string& key, const std::function<bool(const RegValue&)>& visit) const override;
    void ReplaceKey(const std::string& key, std::size_t count, const StringValueAt& at) override;
    void Transact(const std::function<void()>& changes) override;
    void ReadTogether(const std::function<void()>& reads) const override;

    // The store's text as written to disk.
    std::string Serialize() const;
    // Parses a store's bytes (UTF-8, ANSI for "REGEDIT4", or UTF-16 of either byte order with a
    // byte-order mark); false when they are not a registry export.
    bool Parse(const std::string& bytes);

    using Key = RegKey;
    using State = KeyTree;

private:
    struct Change {
        enum Kind { Create, Delete, Set } kind;
        std::uint32_t key;  // into changeKeys_
        std::string name;
    };
    void Load();
    // Reads the file again when another writer changed it (with `lock` held, after finishing an
    // in-place rewrite a kill cut short); a file that cannot be read leaves the view as it was.
    // 0 or the reason it could not be read.
    int Refresh(sys::FileLock* lock) const;
    // The file's bytes and what they hold. Without `lock`, a file that reads cut, or changes
    // while it is read, is read again under the lock.
    int ReadFile(sys::FileLock* lock, std::string& bytes, KeyTree& tree, RegTextRead& how, sys::Stamp& stamp) const;
    void Record(Change::Kind kind, const std::string& key, const std::string& name);
    std::string MessageOf(const Change& change) const;
    // The message of the transaction's first change that the store would not take; none when in
    // the end nothing changed.
    std::optional<std::string> FirstChange() const;
    void Rollback();
    // The key by its name below the root, through the one-key cache many reads of a key share.
    const Key* LookUp(const std::string& key) const;

    std::string path_;
    std::string lockPath_;
    mutable State state_;
    mutable sys::Stamp stamp_;  // of the file the view was read from
    mutable std::string disk_;  // its bytes
    std::string spare_;
    mutable int batch_ = 0;         // inside ReadTogether or Transact: the view stays as it is
    mutable std::string keyCache_;  // the key SetString wrote last, and its place
    mutable std::size_t keyIndex_ = 0;
    bool inTransaction_ = false;
    std::vector<Change> changes_;
    std::vector<std::string> changeKeys_;
    std::string notice_;
    bool frozen_ = false;
    bool readOnly_ = false;
    bool rewriteWhole_ = false;  // write even when nothing changed: the file was found cut
};

}  // namespace ost
