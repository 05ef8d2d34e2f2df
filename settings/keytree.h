#pragma once
// A registry's keys and values in memory: keys in their order, found by path and by any parent
// without case; values in their order, found by name without case.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings/store.h"

namespace ost {

// Finds values by name without case; kept up to date lazily, on the first look-up after
// values were added, and built only for keys with many values.
class ValueNameIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t Find(const std::vector<RegValue>& values, std::string_view name) const;
    void Clear() {
        slots_.clear();
        indexed_ = 0;
    }

private:
    void CatchUp(const std::vector<RegValue>& values) const;
    mutable std::vector<std::uint32_t> slots_;  // place in values + 1; 0 is free
    mutable std::size_t indexed_ = 0;           // values[0, indexed_) are in the slots
};
struct RegKey {
    std::string path;  // with its root, e.g. "HKEY_CURRENT_USER\Software\ostrevin"
    std::vector<RegValue> values;
    ValueNameIndex byName;
};
struct KeyTree {
    std::vector<RegKey> keys;                             // in the file's order
    std::unordered_map<std::string, std::size_t> byPath;  // folded path -> place in keys
    std::unordered_map<std::string, int> prefixes;        // folded paths of keys and their parents
};

RegKey& EnsureKey(KeyTree& tree, const std::string& full);
const RegKey* FindKey(const KeyTree& tree, const std::string& full);
const RegValue* FindValue(const RegKey& key, const std::string& name);
bool HasKeyAtOrBelow(const KeyTree& tree, const std::string& full);
void EraseKeysAtOrBelow(KeyTree& tree, const std::string& full);
// Sets the value; an existing one keeps the case its name was first written with.
void PutValue(RegKey& key, RegValue value);
void EraseValue(RegKey& key, const std::string& name);

}  // namespace ost
