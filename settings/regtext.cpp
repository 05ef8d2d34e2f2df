#include "settings/regtext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "common/textfile.h"

namespace ost {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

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

bool ParseRegText(const std::string& raw, KeyTree& st) {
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

    RegKey* current = nullptr;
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

void WriteRegText(const KeyTree& tree, std::string& out) {
    std::size_t size = 64;
    for (const auto& k : tree.keys) {
        size += k.path.size() + 8;
        for (const auto& v : k.values) size += v.name.size() + v.data.size() + 16;
    }
    out.clear();
    out.reserve(size);
    out += kHeader;
    out += "\r\n";
    for (const auto& k : tree.keys) {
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

}  // namespace ost
