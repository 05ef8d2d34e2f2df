/*
 * Keeps keys in a vector in their order, with two maps of case-folded paths beside it: one gives a
 * key's place, the other tells whether a path is a key or a parent of one. Whatever changes the
 * places must rebuild both maps, and removing values must clear the key's name index. References
 * and pointers to keys can be relied on only until a key is added or removed.
 */
#include "settings/keytree.h"

#include "common/text.h"

namespace ost {

namespace {

// True when `full` is `key` or lies below it.
bool IsAtOrBelow(const std::string& full, const std::string& key) {
    // The character after the shared part must be "\", so "a\bc" is not below "a\b".
    if (full.size() < key.size() || !SameNoCase(full.substr(0, key.size()), key)) return false;
    return full.size() == key.size() || full[key.size()] == '\\';
}

// Every parent of a folded key path, and the path itself.
template <typename F>
void ForEachPrefix(const std::string& folded, F f) {
    for (std::size_t at = folded.find('\\'); at != std::string::npos; at = folded.find('\\', at + 1))
        f(folded.substr(0, at));
    f(folded);
}

std::uint64_t FoldedHash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;
    // Folding case here puts names that SameNoCase calls equal on the same probe path.
    for (char c : name) h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
    return h;
}

}  // namespace

std::size_t ValueNameIndex::Find(const std::vector<RegValue>& values, std::string_view name) const {
    if (values.size() <= 8) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (SameNoCase(values[i].name, name)) return i;
        return npos;
    }
    CatchUp(values);
    // Sizes are powers of two, so the mask works as a remainder; with the table at most half full,
    // a free slot ends every search.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = FoldedHash(name) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) return npos;
        if (SameNoCase(values[slot - 1].name, name)) return slot - 1;
    }
}

void ValueNameIndex::CatchUp(const std::vector<RegValue>& values) const {
    // Equal counts are taken as up to date, so a removal followed by an addition would go unseen
    // without Clear.
    if (indexed_ == values.size()) return;
    if (indexed_ > values.size()) slots_.clear();
    // At most half full, so a probe ends soon.
    if (values.size() * 2 > slots_.size()) {
        // Nine values give 64 slots, the first doubling to reach 36; the next rebuild through
        // growth comes at 33 values.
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

RegKey& EnsureKey(KeyTree& st, const std::string& full) {
    std::string folded = AsciiLowered(full);
    auto it = st.byPath.find(folded);
    if (it != st.byPath.end()) return st.keys[it->second];
    // Done before the key is appended, so keys.size() is the new key's place.
    st.byPath.emplace(folded, st.keys.size());
    ForEachPrefix(folded, [&](const std::string& p) { ++st.prefixes[p]; });
    return st.keys.emplace_back(RegKey{full, {}, {}});
}

const RegKey* FindKey(const KeyTree& st, const std::string& full) {
    auto it = st.byPath.find(AsciiLowered(full));
    return it == st.byPath.end() ? nullptr : &st.keys[it->second];
}

const RegValue* FindValue(const RegKey& k, const std::string& name) {
    std::size_t at = k.byName.Find(k.values, name);
    return at == ValueNameIndex::npos ? nullptr : &k.values[at];
}

// Also true for a parent with no entry of its own, for which FindKey gives null.
bool HasKeyAtOrBelow(const KeyTree& st, const std::string& full) {
    return st.prefixes.count(AsciiLowered(full)) > 0;
}

void EraseKeysAtOrBelow(KeyTree& st, const std::string& full) {
    if (!HasKeyAtOrBelow(st, full)) return;
    std::erase_if(st.keys, [&](const RegKey& k) { return IsAtOrBelow(k.path, full); });
    // Erasing moved later keys forward, so the stored places no longer fit.
    st.byPath.clear();
    st.prefixes.clear();
    for (std::size_t i = 0; i < st.keys.size(); ++i) {
        std::string folded = AsciiLowered(st.keys[i].path);
        ForEachPrefix(folded, [&](const std::string& p) { ++st.prefixes[p]; });
        st.byPath.emplace(std::move(folded), i);
    }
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
    k.byName.Clear();
}

}  // namespace ost
