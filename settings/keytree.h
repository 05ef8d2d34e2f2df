#pragma once
// A registry's keys and values in memory: keys in their order, found by path and by any parent
// without case; values in their order, found by name without case.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
    std::uint32_t node = 0;  // its place among the tree's names; 0 once erased
};

// The names of the keys' paths, one node per name below its parent: the parents of a path share
// their names with it, so the memory is that of the names themselves (every parent spelled out
// as a path of its own would cost the square of a deep path's length). A node is there only
// while a key is at or below it.
class KeyNames {
public:
    KeyNames() = default;
    // Moved, never copied: each node points at its own name's key in the map. What is moved from
    // is left empty, as a fresh one.
    KeyNames(KeyNames&& other) { *this = std::move(other); }
    KeyNames& operator=(KeyNames&& other);
    KeyNames(const KeyNames&) = delete;
    KeyNames& operator=(const KeyNames&) = delete;
    // The node of `path`, made with its parents where missing.
    std::uint32_t Ensure(std::string_view path);
    // The node of `path`; 0 when no key is at or below it.
    std::uint32_t Find(std::string_view path) const;
    // The key at a node: its place in the keys + 1, 0 for none.
    std::size_t KeyAt(std::uint32_t node) const { return nodes_[node].key; }
    void SetKey(std::uint32_t node, std::size_t key) { nodes_[node].key = key; }
    // Forgets `node` with every node below it, and the parents left with no key below them;
    // the keys of the nodes forgotten are added to `gone`.
    void Erase(std::uint32_t node, std::vector<std::size_t>& gone);
    void Clear();

private:
    struct Node {
        std::uint32_t parent = 0, first = 0, next = 0, previous = 0;  // 0: none
        std::size_t key = 0;
        const std::string* entry = nullptr;  // its key in children_
    };
    // The parent's number and the folded name, as children_ is keyed.
    static void Edge(std::uint32_t parent, std::string_view name, std::string& out);
    void Unlink(std::uint32_t node);
    void Free(std::uint32_t node);
    std::vector<Node> nodes_ = std::vector<Node>(1);  // [0] stands above every root
    std::vector<std::uint32_t> free_;
    std::unordered_map<std::string, std::uint32_t> children_;
};

struct KeyTree {
    std::vector<RegKey> keys;  // in the file's order
    KeyNames names;
};

RegKey& EnsureKey(KeyTree& tree, const std::string& full);
const RegKey* FindKey(const KeyTree& tree, const std::string& full);
const RegValue* FindValue(const RegKey& key, const std::string& name);
bool HasKeyAtOrBelow(const KeyTree& tree, const std::string& full);
// With `compact` false the keys erased stay in `keys` (their `node` 0) until CompactKeys, so that
// many erasures cost what they erase, not the whole tree each.
void EraseKeysAtOrBelow(KeyTree& tree, const std::string& full, bool compact = true);
void CompactKeys(KeyTree& tree);
// Sets the value; an existing one keeps the case its name was first written with.
void PutValue(RegKey& key, RegValue value);
void EraseValue(RegKey& key, const std::string& name);

}  // namespace ost
