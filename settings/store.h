#pragma once
// The current user's registry root, or what stands in for it: keys addressed by their path
// below the root ("Software\ostrevin"), names compared without case.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ost {

// Registry value types, with the registry's numbers.
enum RegType : std::uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegQword = 11,
};

struct RegValue {
    std::string name;
    std::uint32_t type = kRegSz;
    // String types: the text (UTF-8, may hold zero characters). Other types: the raw bytes.
    std::string data;
};

class IStore {
public:
    virtual ~IStore() = default;
    virtual bool KeyExists(const std::string& key) const = 0;
    // Creates the key and its parents when missing. Throws "Failed to create key %s".
    virtual void CreateKey(const std::string& key) = 0;
    // Deletes the key with all its subkeys and values; a missing key is no error.
    virtual void DeleteKey(const std::string& key) = 0;
    virtual std::optional<RegValue> GetValue(const std::string& key, const std::string& name) const = 0;
    // Writes a string value, creating the key when missing. Throws "Failed to set data for '%s'".
    virtual void SetString(const std::string& key, const std::string& name, const std::string& text) = 0;
    // Value names in the order the registry lists them.
    virtual std::vector<std::string> ValueNames(const std::string& key) const = 0;

    // Calls `visit` for each value of `key` in the order the registry lists them, until it
    // returns false.
    virtual void ForEachValue(const std::string& key, const std::function<bool(const RegValue&)>& visit) const;

    // Leaves `key` holding exactly `count` string values in this order, value i named and filled
    // by `at(i, name, text)`: as deleting the key and writing each value, which is what the
    // registry does.
    using StringValueAt = std::function<void(std::size_t i, std::string& name, const std::string*& text)>;
    virtual void ReplaceKey(const std::string& key, std::size_t count, const StringValueAt& at);

    // Runs `changes` so that they reach the store together or not at all; a failure names the
    // first change that did not take. The registry takes each change as it comes.
    virtual void Transact(const std::function<void()>& changes) { changes(); }
    // Runs `reads` over one view of the store, as it is when they start.
    virtual void ReadTogether(const std::function<void()>& reads) const { reads(); }

    // What the store has to tell the user once (a damaged file kept aside, a file left alone),
    // then "".
    virtual std::string TakeNotice() { return {}; }
    // Left alone for this run: nothing is read from it or saved to it, and its notice says why.
    virtual bool Frozen() const { return false; }
};

// The current user's store: the registry on Windows, elsewhere the file "user.reg" in
// `configFolder` (created when missing); the portable file below instead, when there is one.
std::shared_ptr<IStore> OpenUserStore(const std::string& configFolder);

// Settings kept beside the program, as portable tools keep them: the file "ostrevin.ini" in the
// program's folder (registry-export text, as "user.reg"), used when it is there or when the
// window was started with "--portable". "" when the user's own store is used.
inline constexpr const char* kPortableSettingsName = "ostrevin.ini";
std::string PortableSettingsFile(const std::string& programFolder, bool asked);
// Asks for the portable file for the rest of the run ("--portable").
void AskForPortableSettings();
// The file the user's store uses in this run, "" for the registry.
std::string PortableSettingsInUse();

bool ValueExists(const IStore& store, const std::string& key, const std::string& name);

// A value read as text: missing or empty data reads as "", string and expandable string give the
// text up to its first zero character (nothing expanded), any other type throws
// "Invalid data type for '%s'".
std::string ReadString(const IStore& store, const std::string& key, const std::string& name);
// The same rules on a value already read.
std::string TextOf(const RegValue& value);

}  // namespace ost
