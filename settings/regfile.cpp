#include "settings/regfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "common/errors.h"
#include "common/text.h"
#include "common/textfile.h"
#include "settings/regtext.h"

namespace ost {

namespace {

const char kRoot[] = "HKEY_CURRENT_USER";

std::string FullPath(const std::string& key) {
    return key.empty() ? kRoot : std::string(kRoot) + "\\" + key;
}

// A reason of our own for a file that reads but does not parse.
constexpr int kUnparsable = -2;

std::string FailedToCreate(const std::string& key) {
    return "Failed to create key " + key;
}

}  // namespace

RegFileStore::RegFileStore(std::string path, Access access)
    : path_(std::move(path)), lockPath_(path_ + ".lock"), readOnly_(access == Access::ReadOnly) {
    Load();
    if (readOnly_) frozen_ = true;
}

int RegFileStore::ReadFile(sys::FileLock* held, std::string& bytes, KeyTree& tree, RegTextRead& how,
                           sys::Stamp& stamp) const {
    std::optional<sys::FileLock> own;
    for (;;) {
        stamp = sys::StampOf(path_);
        if (!stamp.exists) {
            bytes.clear();
            tree = KeyTree();
            how = RegTextRead::Whole;
            return 0;
        }
        if (int err = sys::ReadWhole(path_, bytes, kMaxBytes)) return err;
        tree = KeyTree();
        how = ReadRegText(bytes, tree);
        if (held != nullptr || readOnly_) return 0;  // a reader alone takes no lock: what was read stands
        const sys::Stamp lock = sys::StampOf(lockPath_);
        if (how == RegTextRead::Whole && lock.size == 0 && sys::StampOf(path_) == stamp) return 0;
        // A writer may be rewriting the file in place, or was killed doing it: read again under
        // the lock, once the rewrite is done or finished from its copy.
        int err = 0;
        own.emplace(lockPath_, err);
        if (err != 0) return 0;  // no lock to be had: what was read stands
        held = &*own;
        try {
            sys::FinishInPlace(path_, held->file());
        } catch (const Error&) {
            // The file stays as it is; what can be read of it is read.
        }
    }
}

void RegFileStore::Load() {
    const std::string leftAlone = "\" could not be read (";
    const std::string notSaved = "). It is left as it is, and the settings will not be saved";
    switch (sys::KindOf(path_)) {
        case sys::Kind::Missing: return;  // no store yet: every value reads as its default
        case sys::Kind::Regular: break;
        default:
            frozen_ = true;
            notice_ = "The settings file \"" + path_ + leftAlone + sys::ErrorText(sys::kNotRegularFile) + notSaved;
            return;
    }
    std::string bytes;
    KeyTree tree;
    RegTextRead how;
    if (int err = ReadFile(nullptr, bytes, tree, how, stamp_)) {
        frozen_ = true;
        notice_ = "The settings file \"" + path_ + leftAlone + sys::ErrorText(err) + notSaved;
        return;
    }
    if (how != RegTextRead::NotRegistry) {
        state_ = std::move(tree);
        disk_ = std::move(bytes);
        if (how == RegTextRead::Cut) {
            notice_ = "The settings file \"" + path_ +
                      "\" ended in the middle of a line, as a save cut short leaves it; the settings before that "
                      "line are kept";
            if (readOnly_) return;
            // Written whole again at once, so the next start finds it whole.
            rewriteWhole_ = true;
            try {
                Transact([] {});
            } catch (const Error&) {
                // Tried again at the next save.
            }
            rewriteWhole_ = false;
        }
        return;
    }
    if (readOnly_) throw Error("The settings file \"" + path_ + "\" could not be read: it is not a settings store");
    // Keep the file the user may still want, under a name beside it that is not taken yet.
    std::string aside = path_ + ".unreadable";
    for (int n = 2; sys::KindOf(aside) != sys::Kind::Missing; ++n) aside = path_ + ".unreadable-" + std::to_string(n);
    if (sys::RenameNoReplace(path_, aside)) {
        stamp_ = sys::StampOf(path_);
        notice_ = "The settings file \"" + path_ + "\" could not be read. It was kept as \"" + aside +
                  "\", and the settings start afresh";
    } else {
        frozen_ = true;
        notice_ =
            "The settings file \"" + path_ + "\" could not be read and is left as it is; settings will not be saved";
    }
}

std::string RegFileStore::TakeNotice() {
    return std::exchange(notice_, std::string());
}

bool RegFileStore::Parse(const std::string& bytes) {
    State st;
    if (!ParseRegText(bytes, st)) return false;
    state_ = std::move(st);
    keyCache_.clear();
    return true;
}

std::string RegFileStore::Serialize() const {
    std::string out;
    WriteRegText(state_, out);
    return out;
}

int RegFileStore::Refresh(sys::FileLock* lock) const {
    if (frozen_) return 0;
    bool finished = false;
    if (lock != nullptr) {
        try {
            finished = sys::FinishInPlace(path_, lock->file());
        } catch (const Error&) {
            return kUnparsable;
        }
    }
    if (!finished && sys::StampOf(path_) == stamp_) return 0;
    std::string bytes;
    KeyTree tree;
    RegTextRead how;
    sys::Stamp stamp;
    if (int err = ReadFile(lock, bytes, tree, how, stamp)) return err;
    // A file that does not read leaves the view as it was; a cut one is read as far as it is whole.
    if (how == RegTextRead::NotRegistry) return kUnparsable;
    state_ = std::move(tree);
    keyCache_.clear();
    disk_ = std::move(bytes);
    stamp_ = stamp;
    return 0;
}

void RegFileStore::ReadTogether(const std::function<void()>& reads) const {
    if (batch_ == 0) Refresh(nullptr);
    ++batch_;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{batch_};
    reads();
}

void RegFileStore::Record(Change::Kind kind, const std::string& key, const std::string& name) {
    if (changeKeys_.empty() || changeKeys_.back() != key) changeKeys_.push_back(key);
    changes_.push_back({kind, static_cast<std::uint32_t>(changeKeys_.size() - 1), name});
}

std::string RegFileStore::MessageOf(const Change& c) const {
    const std::string& key = changeKeys_[c.key];
    switch (c.kind) {
        case Change::Create: return FailedToCreate(key);
        case Change::Delete: return "Failed to delete key " + key;
        case Change::Set: break;
    }
    return FormatMessage("Failed to set data for '%s'", c.name);
}

std::optional<std::string> RegFileStore::FirstChange() const {
    // The view as it was before the transaction: the file's bytes it was read from.
    State before;
    if (!disk_.empty()) ReadRegText(disk_, before);
    for (const auto& c : changes_) {
        const std::string full = FullPath(changeKeys_[c.key]);
        switch (c.kind) {
            case Change::Create:
                if (FindKey(before, full) == nullptr) return MessageOf(c);
                break;
            case Change::Delete:
                if (HasKeyAtOrBelow(before, full) && !HasKeyAtOrBelow(state_, full)) return MessageOf(c);
                break;
            case Change::Set: {
                const Key* was = FindKey(before, full);
                const Key* now = FindKey(state_, full);
                const RegValue* a = was ? FindValue(*was, c.name) : nullptr;
                const RegValue* b = now ? FindValue(*now, c.name) : nullptr;
                if ((a == nullptr) != (b == nullptr) || (a && (a->type != b->type || a->data != b->data)))
                    return MessageOf(c);
                break;
            }
        }
    }
    // Only removals changed the store (a list saved shorter): the first change names it.
    State after = std::move(state_);
    state_ = std::move(before);
    const std::string was = Serialize();
    state_ = std::move(after);
    if (changes_.empty() || was == Serialize()) return std::nullopt;
    return MessageOf(changes_.front());
}

void RegFileStore::Rollback() {
    // Between transactions the view is always what its file's bytes say (as far as they are whole).
    state_ = State();
    keyCache_.clear();
    if (!disk_.empty()) ReadRegText(disk_, state_);
}

void RegFileStore::Transact(const std::function<void()>& changes) {
    if (inTransaction_) {
        changes();
        return;
    }
    // Nothing is written without the lock: it is what keeps other writers' values, and an
    // in-place rewrite's copy, safe.
    int lockError = 0;
    std::optional<sys::FileLock> lock;
    if (!frozen_) lock.emplace(lockPath_, lockError);
    if (lockError != 0) lock.reset();
    const int readError = Refresh(lock ? &*lock : nullptr);
    changes_.clear();
    changeKeys_.clear();
    inTransaction_ = true;
    ++batch_;
    struct Leave {
        RegFileStore& store;
        ~Leave() {
            store.inTransaction_ = false;
            --store.batch_;
        }
    } leave{*this};
    try {
        changes();
    } catch (...) {
        Rollback();
        throw;
    }
    if (changes_.empty() && !rewriteWhole_) return;
    // Into the buffer of the text before last: a large store is not laid out in fresh memory at
    // every save.
    std::string& bytes = spare_;
    WriteRegText(state_, bytes);
    const bool usable = !frozen_ && readError == 0;
    if (usable && bytes == disk_) return;  // nothing to write
    auto refuse = [&](const std::string& message) {
        Rollback();
        throw RegistryError(message);
    };
    if (usable && lockError != 0)
        refuse("The settings were not saved: their lock file \"" + lockPath_ + "\" cannot be used (" +
               sys::ErrorText(lockError) + ")");
    // Never a file the next start would refuse to read.
    if (usable && bytes.size() > kMaxBytes)
        refuse("The settings were not saved: the settings file \"" + path_ + "\" would be larger than 64 MiB");
    try {
        if (!usable) throw Error("the settings file is left as it is");
        sys::ReplaceWhole(path_, bytes, &lock->file());
    } catch (const Error& e) {
        const auto* create = dynamic_cast<const FileCreateError*>(&e);
        if (create != nullptr && sys::IsWriteProtected(create->error()) && sys::IsRegularFile(path_)) {
            Rollback();
            throw ReadOnlyStoreError("The settings file \"" + path_ + "\" is read-only; the settings were not saved");
        }
        std::optional<std::string> message = FirstChange();
        Rollback();
        if (message) throw RegistryError(*message);
        return;  // in the end the transaction changed nothing
    }
    disk_.swap(bytes);
    stamp_ = sys::StampOf(path_);
}

bool RegFileStore::KeyExists(const std::string& key) const {
    if (batch_ == 0) Refresh(nullptr);
    return HasKeyAtOrBelow(state_, FullPath(key));
}

void RegFileStore::CreateKey(const std::string& key) {
    Transact([&] {
        if (KeyExists(key)) return;
        EnsureKey(state_, FullPath(key));
        Record(Change::Create, key, {});
    });
}

void RegFileStore::DeleteKey(const std::string& key) {
    Transact([&] {
        const std::string full = FullPath(key);
        if (!HasKeyAtOrBelow(state_, full)) return;
        EraseKeysAtOrBelow(state_, full);
        keyCache_.clear();
        Record(Change::Delete, key, {});
    });
}

const RegFileStore::Key* RegFileStore::LookUp(const std::string& key) const {
    if (!keyCache_.empty() && keyCache_ == key) return &state_.keys[keyIndex_];
    const Key* k = FindKey(state_, FullPath(key));
    if (k != nullptr) {
        keyCache_ = key;
        keyIndex_ = static_cast<std::size_t>(k - state_.keys.data());
    }
    return k;
}

std::optional<RegValue> RegFileStore::GetValue(const std::string& key, const std::string& name) const {
    if (batch_ == 0) Refresh(nullptr);
    const Key* k = LookUp(key);
    if (k == nullptr) return std::nullopt;
    const RegValue* v = FindValue(*k, name);
    return v ? std::optional<RegValue>(*v) : std::nullopt;
}

void RegFileStore::SetString(const std::string& key, const std::string& name, const std::string& text) {
    Transact([&] {
        // A save writes many values into one key: the key is looked up once.
        if (keyCache_.empty() || keyCache_ != key) {
            const std::string full = FullPath(key);
            if (!HasKeyAtOrBelow(state_, full)) CreateKey(key);
            keyIndex_ = static_cast<std::size_t>(&EnsureKey(state_, full) - state_.keys.data());
            keyCache_ = key;
        }
        Key& k = state_.keys[keyIndex_];
        if (const RegValue* v = FindValue(k, name); v && v->type == kRegSz && v->data == text) return;
        PutValue(k, RegValue{name, kRegSz, text});
        Record(Change::Set, key, name);
    });
}

void RegFileStore::ReplaceKey(const std::string& key, std::size_t count, const StringValueAt& at) {
    Transact([&] {
        const std::string full = FullPath(key);
        if (!HasKeyAtOrBelow(state_, full)) CreateKey(key);
        Key& k = EnsureKey(state_, full);
        keyCache_.clear();
        // A list saved again mostly holds the same names in the same places: those are updated
        // where they stand (their text buffers reused), and only what differs is recorded.
        std::vector<RegValue>& old = k.values;
        std::string name;
        const std::string* text = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            at(i, name, text);
            if (i < old.size() && SameNoCase(old[i].name, name)) {
                RegValue& was = old[i];
                if (was.type == kRegSz && was.data == *text) continue;
                was.type = kRegSz;
                was.data.assign(*text);
                Record(Change::Set, key, was.name);
                continue;
            }
            if (i < old.size()) {  // from here on the names differ: the rest is written anew
                old.resize(i);
                k.byName.Clear();
                Record(Change::Delete, key, {});
            }
            PutValue(k, RegValue{name, kRegSz, *text});
            Record(Change::Set, key, name);
        }
        if (old.size() > count) {
            old.resize(count);
            k.byName.Clear();
            Record(Change::Delete, key, {});
        }
    });
}

void RegFileStore::ForEachValue(const std::string& key, const std::function<bool(const RegValue&)>& visit) const {
    if (batch_ == 0) Refresh(nullptr);
    if (const Key* k = LookUp(key))
        for (const auto& v : k->values)
            if (!visit(v)) return;
}

std::vector<std::string> RegFileStore::ValueNames(const std::string& key) const {
    if (batch_ == 0) Refresh(nullptr);
    std::vector<std::string> names;
    if (const Key* k = LookUp(key)) {
        names.reserve(k->values.size());
        for (const auto& v : k->values) names.push_back(v.name);
    }
    return names;
}

}  // namespace ost
