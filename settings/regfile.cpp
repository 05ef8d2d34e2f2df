#include "settings/regfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/errors.h"
#include "common/textfile.h"

namespace ost {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kRoot[] = "HKEY_CURRENT_USER";

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// True when `full` is `key` or lies below it.
bool IsAtOrBelow(const std::string& full, const std::string& key) {
    if (full.size() < key.size() || !SameName(full.substr(0, key.size()), key)) return false;
    return full.size() == key.size() || full[key.size()] == '\\';
}

std::string FullPath(const std::string& key) {
    return key.empty() ? kRoot : std::string(kRoot) + "\\" + key;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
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
    const bool plain = v.data.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
    if (v.type == kRegSz && plain) return Quote(v.data);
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

RegFileStore::RegFileStore(std::string path) : path_(std::move(path)) {
    Load();
}

void RegFileStore::Load() {
    std::string bytes;
    try {
        bytes = ReadFileBytes(path_);
    } catch (const Error&) {
        return;  // no store yet: every value reads as its default
    }
    if (Parse(bytes)) return;
    keys_.clear();
    // Keep the file the user may still want, under a name beside it that is not taken yet.
    std::string aside = path_ + ".unreadable";
    struct stat st {};
    for (int n = 2; ::stat(aside.c_str(), &st) == 0; ++n) aside = path_ + ".unreadable-" + std::to_string(n);
    if (std::rename(path_.c_str(), aside.c_str()) == 0) {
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

bool RegFileStore::Parse(const std::string& raw) {
    std::string text;
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE)
        text = Utf16LeToUtf8(raw.substr(2));
    else if (raw.rfind("\xEF\xBB\xBF", 0) == 0)
        text = raw.substr(3);
    else
        text = raw;
    if (text.find('\0') != std::string::npos) return false;

    std::vector<std::string> lines = SplitLines(text);
    std::vector<Key> keys;
    Key* current = nullptr;
    bool header = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // A value may go on over several lines, each but the last ending in "\".
        while (!line.empty() && line.back() == '\\' && line.find('=') != std::string::npos &&
               line.find("=\"") == std::string::npos && i + 1 < lines.size()) {
            line.pop_back();
            std::string next = lines[++i];
            next.erase(0, next.find_first_not_of(" \t"));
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
            if (remove) {
                std::erase_if(keys, [&](const Key& k) { return IsAtOrBelow(k.path, name); });
                current = nullptr;
                continue;
            }
            current = nullptr;
            for (auto& k : keys)
                if (SameName(k.path, name)) current = &k;
            if (current == nullptr) current = &keys.emplace_back(Key{name, {}});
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
        auto& values = current->values;
        auto it =
            std::find_if(values.begin(), values.end(), [&](const RegValue& v) { return SameName(v.name, value.name); });
        if (data == "-") {
            if (it != values.end()) values.erase(it);
            continue;
        }
        if (!ParseData(data, value)) return false;
        if (it != values.end())
            *it = value;
        else
            values.push_back(value);
    }
    if (!header) return false;
    keys_ = std::move(keys);
    return true;
}

std::string RegFileStore::Serialize() const {
    std::string out = std::string(kHeader) + "\r\n";
    for (const auto& k : keys_) {
        out += "\r\n[" + k.path + "]\r\n";
        for (const auto& v : k.values) out += (v.name.empty() ? "@" : Quote(v.name)) + "=" + SerializeData(v) + "\r\n";
    }
    return out + "\r\n";
}

RegFileStore::Key* RegFileStore::FindKey(const std::string& full) {
    for (auto& k : keys_)
        if (SameName(k.path, full)) return &k;
    return nullptr;
}

const RegFileStore::Key* RegFileStore::FindKey(const std::string& full) const {
    for (const auto& k : keys_)
        if (SameName(k.path, full)) return &k;
    return nullptr;
}

RegFileStore::Key& RegFileStore::EnsureKey(const std::string& full) {
    if (Key* k = FindKey(full)) return *k;
    return keys_.emplace_back(Key{full, {}});
}

void RegFileStore::Commit(std::vector<Key> before) {
    try {
        if (frozen_) throw Error("the settings file is kept as it is");
        WriteFileAtomic(path_, Serialize());
    } catch (...) {
        keys_ = std::move(before);
        throw;
    }
}

bool RegFileStore::KeyExists(const std::string& key) const {
    const std::string full = FullPath(key);
    for (const auto& k : keys_)
        if (IsAtOrBelow(k.path, full)) return true;
    return false;
}

void RegFileStore::CreateKey(const std::string& key) {
    if (KeyExists(key)) return;
    auto before = keys_;
    EnsureKey(FullPath(key));
    try {
        Commit(std::move(before));
    } catch (const Error&) {
        throw RegistryError("Failed to create key " + key);
    }
}

void RegFileStore::DeleteKey(const std::string& key) {
    if (!KeyExists(key)) return;
    auto before = keys_;
    const std::string full = FullPath(key);
    std::erase_if(keys_, [&](const Key& k) { return IsAtOrBelow(k.path, full); });
    try {
        Commit(std::move(before));
    } catch (const Error&) {
        throw RegistryError("Failed to delete key " + key);
    }
}

std::optional<RegValue> RegFileStore::GetValue(const std::string& key, const std::string& name) const {
    const Key* k = FindKey(FullPath(key));
    if (k == nullptr) return std::nullopt;
    for (const auto& v : k->values)
        if (SameName(v.name, name)) return v;
    return std::nullopt;
}

void RegFileStore::SetString(const std::string& key, const std::string& name, const std::string& text) {
    if (!KeyExists(key)) CreateKey(key);
    auto before = keys_;
    Key& k = EnsureKey(FullPath(key));
    auto it = std::find_if(k.values.begin(), k.values.end(), [&](const RegValue& v) { return SameName(v.name, name); });
    if (it != k.values.end()) {
        if (it->type == kRegSz && it->data == text) return;  // nothing changes on disk
        it->type = kRegSz;
        it->data = text;
    } else {
        k.values.push_back(RegValue{name, kRegSz, text});
    }
    try {
        Commit(std::move(before));
    } catch (const Error&) {
        throw RegistryError(FormatMessage("Failed to set data for '%s'", name));
    }
}

std::vector<std::string> RegFileStore::ValueNames(const std::string& key) const {
    std::vector<std::string> names;
    if (const Key* k = FindKey(FullPath(key)))
        for (const auto& v : k->values) names.push_back(v.name);
    return names;
}

}  // namespace ost
