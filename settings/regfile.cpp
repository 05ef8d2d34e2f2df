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

namespace ost {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kRoot[] = "HKEY_CURRENT_USER";

// True when `full` is `key` or lies below it.
bool IsAtOrBelow(const std::string& full, const std::string& key) {
    if (full.size() < key.size() || !SameNoCase(full.substr(0, key.size()), key)) return false;
    return full.size() == key.size() || full[key.size()] == '\\';
}

std::string FullPath(const std::string& key) {
    return key.empty() ? kRoot : std::string(kRoot) + "\\" + key;
}

void AppendQuoted(std::string& out, const std::string& text) {
    out += '"';
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' && text[i] != '"') continue;
        out.append(text, from, i - from);
        out += '\\';
        from = i;
    }
    out.append(text, from, std::string::npos);
    out += '"';
}

// A text that can stand between quotes on one line.
bool IsPlainText(const std::string& text) {
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ',';
        auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Reads a quoted text at `pos` (just past its opening quote); false when it does not close.
bool Unquote(const std::string& line, std::size_t& pos, std::string& out) {
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c == '\\' && pos < line.size()) c = line[pos++];
        out += c;
    }
    return false;
}

bool ParseHexBytes(const std::string& text, std::string& out) {
    out.clear();
    std::size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skip();
    if (i == text.size()) return true;
    for (;;) {
        skip();
        std::size_t start = i;
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == start || i - start > 2) return false;
        out += static_cast<char>(std::stoi(text.substr(start, i - start), nullptr, 16));
        skip();
        if (i == text.size()) return true;
        if (text[i++] != ',') return false;
    }
}

bool ParseData(const std::string& text, RegValue& value) {
    if (!text.empty() && text.front() == '"') {
        std::size_t pos = 1;
        if (!Unquote(text, pos, value.data) || pos != text.size()) return false;
        value.type = kRegSz;
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        std::string digits = text.substr(6);
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        auto v = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
        value.type = kRegDword;
        value.data.assign(reinterpret_cast<const char*>(&v), 4);
        return true;
    }
    std::uint32_t type = kRegBinary;
    std::string rest;
    if (text.rfind("hex:", 0) == 0) {
        rest = text.substr(4);
    } else if (text.rfind("hex(", 0) == 0) {
        auto close = text.find("):", 4);
        if (close == std::string::npos || close == 4) return false;
        std::string num = text.substr(4, close - 4);
        if (num.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || num.size() > 8) return false;
        type = static_cast<std::uint32_t>(std::stoul(num, nullptr, 16));
        rest = text.substr(close + 2);
    } else {
        return false;
    }
    std::string bytes;
    if (!ParseHexBytes(rest, bytes)) return false;
    value.type = type;
    // String types are held as text; the file spells them as UTF-16 bytes with a closing zero.
    if (type == kRegSz || type == kRegExpandSz) {
        std::string t = Utf16LeToUtf8(bytes);
        if (!t.empty() && t.back() == '\0') t.pop_back();
        value.data = t;
    } else {
        value.data = bytes;
    }
    return true;
}

std::string SerializeData(const RegValue& v) {
    if (v.type == kRegDword && v.data.size() == 4) {
        std::uint32_t n;
        std::memcpy(&n, v.data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        return buf;
    }
    if (v.type == kRegSz || v.type == kRegExpandSz) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
        return prefix + Hex(Utf8ToUtf16Le(v.data) + std::string(2, '\0'));
    }
    if (v.type == kRegBinary) return "hex:" + Hex(v.data);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
    return prefix + Hex(v.data);
}

}  // namespace

std::string Utf16LeToUtf8(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            std::uint32_t low =
                static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string Utf8ToUtf16Le(const std::string& text) {
    std::string out;
    auto put = [&](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c >> 3) == 30) {
            cp = c & 0x07;
            extra = 3;
        } else {
            cp = 0xFFFD;
            extra = 0;
        }
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i) cp = (cp << 6) | (text[i] & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

namespace {

// Every parent of a folded key path, and the path itself.
template <typename F>
void ForEachPrefix(const std::string& folded, F f) {
    for (std::size_t at = folded.find('\\'); at != std::string::npos; at = folded.find('\\', at + 1))
        f(folded.substr(0, at));
    f(folded);
}

RegFileStore::Key& EnsureKey(RegFileStore::State& st, const std::string& full) {
    std::string folded = AsciiLowered(full);
    auto it = st.byPath.find(folded);
    if (it != st.byPath.end()) return st.keys[it->second];
    st.byPath.emplace(folded, st.keys.size());
    ForEachPrefix(folded, [&](const std::string& p) { ++st.prefixes[p]; });
    return st.keys.emplace_back(RegFileStore::Key{full, {}, {}});
}

const RegFileStore::Key* FindKey(const RegFileStore::State& st, const std::string& full) {
    auto it = st.byPath.find(AsciiLowered(full));
    return it == st.byPath.end() ? nullptr : &st.keys[it->second];
}

const RegValue* FindValue(const RegFileStore::Key& k, const std::string& name) {
    std::size_t at = k.byName.Find(k.values, name);
    return at == RegFileStore::NameIndex::npos ? nullptr : &k.values[at];
}

bool HasKeyAtOrBelow(const RegFileStore::State& st, const std::string& full) {
    return st.prefixes.count(AsciiLowered(full)) > 0;
}

void EraseKeysAtOrBelow(RegFileStore::State& st, const std::string& full) {
    if (!HasKeyAtOrBelow(st, full)) return;
    std::erase_if(st.keys, [&](const RegFileStore::Key& k) { return IsAtOrBelow(k.path, full); });
    st.byPath.clear();
    st.prefixes.clear();
    for (std::size_t i = 0; i < st.keys.size(); ++i) {
        std::string folded = AsciiLowered(st.keys[i].path);
        ForEachPrefix(folded, [&](const std::string& p) { ++st.prefixes[p]; });
        st.byPath.emplace(std::move(folded), i);
    }
}

void PutValue(RegFileStore::Key& k, RegValue value) {
    std::size_t at = k.byName.Find(k.values, value.name);
    if (at != RegFileStore::NameIndex::npos) {
        RegValue& old = k.values[at];
        old.type = value.type;  // the name keeps the case it was first written with
        old.data = std::move(value.data);
        return;
    }
    k.values.push_back(std::move(value));
}

void EraseValue(RegFileStore::Key& k, const std::string& name) {
    std::size_t at = k.byName.Find(k.values, name);
    if (at == RegFileStore::NameIndex::npos) return;
    k.values.erase(k.values.begin() + static_cast<std::ptrdiff_t>(at));
    k.byName.Clear();
}

std::uint64_t FoldedHash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
    return h;
}

// Windows-1252 for the bytes 0x80 to 0x9F; the rest of the upper half is Latin-1.
const std::uint16_t kCp1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// An ANSI file as text: what is already UTF-8 stays, every other byte is a Windows-1252 character.
std::string AnsiToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (std::size_t n = Utf8SequenceAt(bytes, i)) {
            out.append(bytes, i, n);
            i += n;
            continue;
        }
        auto b = static_cast<unsigned char>(bytes[i++]);
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
    return out;
}

std::string SwapBytePairs(std::string bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// A reason of our own for a file that reads but does not parse.
constexpr int kUnparsable = -2;

std::string FailedToCreate(const std::string& key) {
    return "Failed to create key " + key;
}

}  // namespace

std::size_t RegFileStore::NameIndex::Find(const std::vector<RegValue>& values, std::string_view name) const {
    if (values.size() <= 8) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (SameNoCase(values[i].name, name)) return i;
        return npos;
    }
    CatchUp(values);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = FoldedHash(name) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) return npos;
        if (SameNoCase(values[slot - 1].name, name)) return slot - 1;
    }
}

void RegFileStore::NameIndex::CatchUp(const std::vector<RegValue>& values) const {
    if (indexed_ == values.size()) return;
    if (indexed_ > values.size()) slots_.clear();
    // At most half full, so a probe ends soon.
    if (values.size() * 2 > slots_.size()) {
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

RegFileStore::RegFileStore(std::string path) : path_(std::move(path)) {
    Load();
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
    if (int err = sys::ReadWhole(path_, bytes, kMaxBytes)) {
        frozen_ = true;
        notice_ = "The settings file \"" + path_ + leftAlone + sys::ErrorText(err) + notSaved;
        return;
    }
    stamp_ = sys::StampOf(path_);
    if (Parse(bytes)) {
        disk_ = std::move(bytes);
        return;
    }
    state_ = State();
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
    if (!ParseInto(bytes, st)) return false;
    state_ = std::move(st);
    keyCache_.clear();
    return true;
}

bool RegFileStore::ParseInto(const std::string& raw, State& st) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
    std::string text;
    if (raw.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE)
        text = Utf16LeToUtf8(raw.substr(2));
    else if (raw.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF)
        text = Utf16LeToUtf8(SwapBytePairs(raw.substr(2)));
    else if (raw.rfind("\xEF\xBB\xBF", 0) == 0)
        text = raw.substr(3);
    else if (raw.rfind("REGEDIT4", 0) == 0)
        text = AnsiToUtf8(raw);  // the old format is written in the ANSI code page
    else
        text = raw;
    if (text.find('\0') != std::string::npos) return false;

    Key* current = nullptr;
    bool header = false;
    std::string line;
    for (LineCursor cursor(text); !cursor.AtEnd(); cursor.Advance()) {
        line.assign(cursor.Line());
        // A value may go on over several lines, each but the last ending in "\".
        while (!line.empty() && line.back() == '\\' && line.find('=') != std::string::npos &&
               line.find("=\"") == std::string::npos && !cursor.IsLast()) {
            line.pop_back();
            cursor.Advance();
            std::string_view next = cursor.Line();
            next.remove_prefix(std::min(next.size(), next.find_first_not_of(" \t")));
            line += next;
        }
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';') continue;
        line.erase(0, first);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!header) {
            if (line != kHeader && line != "REGEDIT4") return false;
            header = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return false;
            std::string name = line.substr(1, line.size() - 2);
            bool remove = !name.empty() && name.front() == '-';
            if (remove) name.erase(0, 1);
            if (name.empty()) return false;
            current = nullptr;
            if (remove)
                EraseKeysAtOrBelow(st, name);
            else
                current = &EnsureKey(st, name);
            continue;
        }
        if (current == nullptr) return false;
        RegValue value;
        std::size_t pos;
        if (line.front() == '@') {
            pos = 1;
        } else if (line.front() == '"') {
            pos = 1;
            if (!Unquote(line, pos, value.name)) return false;
        } else {
            return false;
        }
        if (pos >= line.size() || line[pos] != '=') return false;
        std::string data = line.substr(pos + 1);
        if (data == "-") {
            EraseValue(*current, value.name);
            continue;
        }
        if (!ParseData(data, value)) return false;
        PutValue(*current, std::move(value));
    }
    return header;
}

std::string RegFileStore::Serialize() const {
    std::string out;
    SerializeInto(out);
    return out;
}

void RegFileStore::SerializeInto(std::string& out) const {
    std::size_t size = 64;
    for (const auto& k : state_.keys) {
        size += k.path.size() + 8;
        for (const auto& v : k.values) size += v.name.size() + v.data.size() + 16;
    }
    out.clear();
    out.reserve(size);
    out += kHeader;
    out += "\r\n";
    for (const auto& k : state_.keys) {
        out += "\r\n[";
        out += k.path;
        out += "]\r\n";
        for (const auto& v : k.values) {
            if (v.name.empty())
                out += '@';
            else
                AppendQuoted(out, v.name);
            out += '=';
            if (v.type == kRegSz && IsPlainText(v.data))
                AppendQuoted(out, v.data);
            else
                out += SerializeData(v);
            out += "\r\n";
        }
    }
    out += "\r\n";
}

int RegFileStore::Refresh() const {
    if (frozen_) return 0;
    const sys::Stamp now = sys::StampOf(path_);
    if (now == stamp_) return 0;
    std::string bytes;
    if (now.exists) {
        if (int err = sys::ReadWhole(path_, bytes, kMaxBytes)) return err;
        // Parse is the one writer of the view; a failed parse leaves it as it was.
        if (!const_cast<RegFileStore*>(this)->Parse(bytes)) return kUnparsable;
    } else {
        state_ = State();
        keyCache_.clear();
    }
    disk_ = std::move(bytes);
    stamp_ = now;
    return 0;
}

void RegFileStore::ReadTogether(const std::function<void()>& reads) const {
    if (batch_ == 0) Refresh();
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
    if (!disk_.empty()) ParseInto(disk_, before);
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
    // Between transactions the view is always what its file's bytes say.
    if (disk_.empty() || !Parse(disk_)) {
        state_ = State();
        keyCache_.clear();
    }
}

void RegFileStore::Transact(const std::function<void()>& changes) {
    if (inTransaction_) {
        changes();
        return;
    }
    int lockError = 0;
    std::optional<sys::FileLock> lock;
    // Where no lock can be had (a read-only folder), a single writer still saves.
    if (!frozen_) lock.emplace(path_ + ".lock", lockError);
    const int readError = Refresh();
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
    if (changes_.empty()) return;
    // Into the buffer of the text before last: a large store is not laid out in fresh memory at
    // every save.
    std::string& bytes = spare_;
    SerializeInto(bytes);
    const bool usable = !frozen_ && readError == 0;
    if (usable && bytes == disk_) return;  // nothing to write
    try {
        if (!usable) throw Error("the settings file is left as it is");
        sys::ReplaceWhole(path_, bytes);
    } catch (const Error&) {
        std::optional<std::string> message = FirstChange();
        Rollback();
        if (message) throw RegistryError(*message);
        return;  // in the end the transaction changed nothing
    }
    disk_.swap(bytes);
    stamp_ = sys::StampOf(path_);
}

bool RegFileStore::KeyExists(const std::string& key) const {
    if (batch_ == 0) Refresh();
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
    if (batch_ == 0) Refresh();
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
    if (batch_ == 0) Refresh();
    if (const Key* k = LookUp(key))
        for (const auto& v : k->values)
            if (!visit(v)) return;
}

std::vector<std::string> RegFileStore::ValueNames(const std::string& key) const {
    if (batch_ == 0) Refresh();
    std::vector<std::string> names;
    if (const Key* k = LookUp(key)) {
        names.reserve(k->values.size());
        for (const auto& v : k->values) names.push_back(v.name);
    }
    return names;
}

}  // namespace ost
