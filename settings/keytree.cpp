/*
 * Holds a registry's keys in a flat vector and finds them through a tree of path names, where one
 * hash map leads from a parent's node number plus a lowercased name to the child node. A node
 * stores its key's place in the vector plus one, and the key stores its node number, so the two
 * must change together. Erasing clears the key's node number first, and compacting then drops such
 * keys and renumbers the rest. Within a key, values are found by a scan when few and by a lazily
 * filled hash table when many.
 */
#include "settings/keytree.h"

#include "common/text.h"

namespace ost {

namespace {

// Calls `f` with each "\"-separated name of `path` in order, until it says false.
template <typename F>
bool ForEachName(std::string_view path, F f) {
    // An empty path still yields one empty name, and a trailing backslash yields a last empty one;
    // "A\B" gives "A", then "B".
    for (std::size_t from = 0;;) {
        const std::size_t at = path.find('\\', from);
        if (!f(path.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from))) return false;
        if (at == std::string_view::npos) return true;
        from = at + 1;
    }
}

// Hashes lowercased bytes, so names differing only in ASCII case start probing at the same slot.
std::uint64_t FoldedHash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
    return h;
}

}  // namespace

void KeyNames::Edge(std::uint32_t parent, std::string_view name, std::string& out) {
    // The number takes a fixed count of bytes, so it cannot run into the name, and equal names
    // under different parents stay apart.
    out.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
    for (char c : name) out += AsciiLower(c);
}

std::uint32_t KeyNames::Ensure(std::string_view path) {
    std::uint32_t node = 0;
    std::string edge;
    ForEachName(path, [&](std::string_view name) {
        Edge(node, name, edge);
        auto [it, made] = children_.try_emplace(edge, 0);
        if (made) {
            std::uint32_t child;
            if (!free_.empty()) {
                child = free_.back();
                free_.pop_back();
                nodes_[child] = Node();
            } else {
                child = static_cast<std::uint32_t>(nodes_.size());
                nodes_.emplace_back();
            }
            // Taken only after the vector has grown, since growth moves the nodes.
            Node& n = nodes_[child];
            n.parent = node;
            // The map's keys keep their address when it rehashes, so this pointer holds until the
            // entry is erased.
            n.entry = &it->first;
            n.next = nodes_[node].first;
            if (n.next != 0) nodes_[n.next].previous = child;
            nodes_[node].first = child;
            it->second = child;
        }
        node = it->second;
        return true;
    });
    return node;
}

std::uint32_t KeyNames::Find(std::string_view path) const {
    std::uint32_t node = 0;
    std::string edge;
    const bool found = ForEachName(path, [&](std::string_view name) {
        Edge(node, name, edge);
        auto it = children_.find(edge);
        if (it == children_.end()) return false;
        node = it->second;
        return true;
    });
    // 0 can mean "not found" because a path has at least one name and children are numbered from
    // 1.
    return found ? node : 0;
}

void KeyNames::Unlink(std::uint32_t node) {
    Node& n = nodes_[node];
    if (n.previous != 0)
        nodes_[n.previous].next = n.next;
    else
        nodes_[n.parent].first = n.next;
    if (n.next != 0) nodes_[n.next].previous = n.previous;
}

void KeyNames::Free(std::uint32_t node) {
    // The map entry goes first: resetting the node loses the pointer to its name.
    children_.erase(*nodes_[node].entry);
    nodes_[node] = Node();
    free_.push_back(node);
}

void KeyNames::Erase(std::uint32_t node, std::vector<std::size_t>& gone) {
    if (node == 0) return;
    std::uint32_t parent = nodes_[node].parent;
    Unlink(node);
    // Depth first without recursion: a path may be deep.
    std::vector<std::uint32_t> stack{node};
    while (!stack.empty()) {
        const std::uint32_t at = stack.back();
        stack.pop_back();
        // Children are stacked before Free wipes the links to them. They need no Unlink, as their
        // whole sibling list goes.
        for (std::uint32_t c = nodes_[at].first; c != 0; c = nodes_[c].next) stack.push_back(c);
        if (nodes_[at].key != 0) gone.push_back(nodes_[at].key);
        Free(at);
    }
    // Climbs while a parent has neither key nor child: erasing a lone "A\B\C" also frees "B" and
    // "A".
    while (parent != 0 && nodes_[parent].key == 0 && nodes_[parent].first == 0) {
        const std::uint32_t up = nodes_[parent].parent;
        Unlink(parent);
        Free(parent);
        parent = up;
    }
}

KeyNames& KeyNames::operator=(KeyNames&& other) {
    if (this != &other) {
        nodes_ = std::move(other.nodes_);
        free_ = std::move(other.free_);
        children_ = std::move(other.children_);
        // Puts back node 0, which every walk starts from.
        other.Clear();
    }
    return *this;
}

void KeyNames::Clear() {
    nodes_.assign(1, Node());
    free_.clear();
    children_.clear();
}

std::size_t ValueNameIndex::Find(const std::vector<RegValue>& values, std::string_view name) const {
    if (values.size() <= 8) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (SameNoCase(values[i].name, name)) return i;
        return npos;
    }
    CatchUp(values);
    // The table size is a power of two, so the mask wraps the probe round.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = FoldedHash(name) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) return npos;
        if (SameNoCase(values[slot - 1].name, name)) return slot - 1;
    }
}

void ValueNameIndex::CatchUp(const std::vector<RegValue>& values) const {
    // Equal counts pass as up to date, so whoever removes or reorders values must call Clear.
    if (indexed_ == values.size()) return;
    if (indexed_ > values.size()) slots_.clear();
    // At most half full, so a probe ends soon.
    if (values.size() * 2 > slots_.size()) {
        // Nine values get 64 slots, which last until the 33rd value forces a rebuild.
        std::size_t size = 16;
        while (size < values.size() * 4) size *= 2;
        slots_.assign(size, 0);
        indexed_ = 0;
    }
    const std::size_t mask = slots_.size() - 1;
    for (; indexed_ < values.size(); ++indexed_) {
        std::size_t i = FoldedHash(values[indexed_].name) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = static_cast<std::uint32_t>(indexed_ + 1);
    }
}

// The reference holds only until another key is added or the keys are compacted.
RegKey& EnsureKey(KeyTree& st, const std::string& full) {
    const std::uint32_t node = st.names.Ensure(full);
    if (const std::size_t at = st.names.KeyAt(node); at != 0) return st.keys[at - 1];
    st.keys.push_back(RegKey{full, {}, {}, node});
    st.names.SetKey(node, st.keys.size());
    return st.keys.back();
}

const RegKey* FindKey(const KeyTree& st, const std::string& full) {
    const std::uint32_t node = st.names.Find(full);
    const std::size_t at = node == 0 ? 0 : st.names.KeyAt(node);
    return at == 0 ? nullptr : &st.keys[at - 1];
}

const RegValue* FindValue(const RegKey& k, const std::string& name) {
    std::size_t at = k.byName.Find(k.values, name);
    return at == ValueNameIndex::npos ? nullptr : &k.values[at];
}

// True also for a bare parent: with only "A\B" stored, "A" is found here while FindKey gives null.
bool HasKeyAtOrBelow(const KeyTree& st, const std::string& full) {
    return st.names.Find(full) != 0;
}

void EraseKeysAtOrBelow(KeyTree& st, const std::string& full, bool compact) {
    std::vector<std::size_t> gone;
    st.names.Erase(st.names.Find(full), gone);
    // Only marked, so the places of the other keys stay right until compaction.
    for (const std::size_t at : gone) st.keys[at - 1].node = 0;
    if (compact && !gone.empty()) CompactKeys(st);
}

void CompactKeys(KeyTree& st) {
    std::erase_if(st.keys, [](const RegKey& k) { return k.node == 0; });
    // Later keys have moved down: with the second of three erased, the third is now numbered 2.
    for (std::size_t i = 0; i < st.keys.size(); ++i) st.names.SetKey(st.keys[i].node, i + 1);
}

void PutValue(RegKey& k, RegValue value) {
    std::size_t at = k.byName.Find(k.values, value.name);
    if (at != ValueNameIndex::npos) {
        RegValue& old = k.values[at];
        old.type = value.type;  // the name keeps the case it was first written with
        old.data = std::move(value.data);
        return;
    }
    k.values.push_back(std::move(value));
}

void EraseValue(RegKey& k, const std::string& name) {
    std::size_t at = k.byName.Find(k.values, name);
    if (at == ValueNameIndex::npos) return;
    k.values.erase(k.values.begin() + static_cast<std::ptrdiff_t>(at));
    // The values behind the erased one moved down a place, so the indexed places no longer hold.
    k.byName.Clear();
}

}  // namespace ost
