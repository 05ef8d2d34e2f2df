#include "settings/regtext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "common/textfile.h"

namespace ost {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

// Copies the text in runs: at a backslash or quote the run before it goes out, then a backslash,
// and the character itself starts the next run. So a\b becomes "a\\b".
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
    // A line break would split the entry and a zero would make the reader see a cut or foreign
    // file, so WriteRegText sends such texts out as hex.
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

// What the registry takes: a key at most 512 levels below its root, each name at most 255
// characters (UTF-16 units, as the registry counts them).
constexpr std::size_t kMostLevels = 512, kMostNameUnits = 255;

bool RegistryMayHold(std::string_view path) {
    std::size_t levels = 0, units = 0;
    for (const char c : path) {
        if (c == '\\') {
            if (++levels > kMostLevels) return false;
            units = 0;
            continue;
        }
        const auto b = static_cast<unsigned char>(c);
        // A character's first byte counts; one beyond 16 bits takes two units.
        units += (b & 0xC0) == 0x80 ? 0 : b >= 0xF0 ? 2 : 1;
        if (units > kMostNameUnits) return false;
    }
    return true;
}

// Reads a quoted text at `pos` (just past its opening quote); false when it does not close.
bool Unquote(const std::string& line, std::size_t& pos, std::string& out) {
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        // A backslash makes the next character literal, whatever it is, so \n reads as the letter
        // n and not as a line break.
        if (c == '\\' && pos < line.size()) c = line[pos++];
        out += c;
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads bytes parted by commas, with blanks allowed around them: "1, 2f" gives 01 and 2f. Blank
// text is valid and gives no bytes, but a trailing comma is refused because a digit must follow
// it.
bool ParseHexBytes(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() / 3 + 1);
    std::size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skip();
    if (i == text.size()) return true;
    for (;;) {
        skip();
        // A byte is one or two digits: a run of more is refused before it can overflow.
        int byte = 0, digits = 0;
        for (int d; i < text.size() && digits <= 2 && (d = HexDigit(text[i])) >= 0; ++i, ++digits) byte = byte * 16 + d;
        if (digits == 0 || digits > 2) return false;
        out += static_cast<char>(byte);
        skip();
        if (i == text.size()) return true;
        if (text[i++] != ',') return false;
    }
}

// Fills in type and data from what follows the equals sign and leaves the name alone. On false the
// data may already be partly changed, so the caller must drop the value.
bool ParseData(const std::string& text, RegValue& value) {
    if (!text.empty() && text.front() == '"') {
        std::size_t pos = 1;
        // The closing quote must be the last character; anything after it makes the line
        // unreadable.
        if (!Unquote(text, pos, value.data) || pos != text.size()) return false;
        value.type = kRegSz;
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        std::string digits = text.substr(6);
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        // At most eight hex digits were let through, so the number fits 32 bits and the conversion
        // cannot throw.
        auto v = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
        value.type = kRegDword;
        // The number is held as its four bytes in memory order, which SerializeData copies back
        // the same way.
        value.data.assign(reinterpret_cast<const char*>(&v), 4);
        return true;
    }
    std::uint32_t type = kRegBinary;
    std::string_view rest;
    if (text.rfind("hex:", 0) == 0) {
        rest = std::string_view(text).substr(4);
    } else if (text.rfind("hex(", 0) == 0) {
        auto close = text.find("):", 4);
        // The type number must not be empty: in "hex(2):" the bracket is found at 5 and gives type
        // 2, while "hex():" finds it at 4 and is refused.
        if (close == std::string::npos || close == 4) return false;
        std::string num = text.substr(4, close - 4);
        if (num.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || num.size() > 8) return false;
        type = static_cast<std::uint32_t>(std::stoul(num, nullptr, 16));
        rest = std::string_view(text).substr(close + 2);
    } else {
        return false;
    }
    std::string bytes;
    if (!ParseHexBytes(rest, bytes)) return false;
    value.type = type;
    // String types are held as text; the file spells them as UTF-16 bytes with a closing zero.
    if (type == kRegSz || type == kRegExpandSz) {
        std::string t = Utf16LeToUtf8(bytes);
        // Only one closing zero is taken off, matching the one SerializeData adds; further zeros
        // belong to the text.
        if (!t.empty() && t.back() == '\0') t.pop_back();
        value.data = t;
    } else {
        value.data = bytes;
    }
    return true;
}

std::string SerializeData(const RegValue& v) {
    // A dword whose data is not four bytes long has no dword spelling and falls through to the
    // typed hex form at the end, which keeps its bytes as they are.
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
        // The two zero bytes are the UTF-16 terminator. A text of "a" and a line feed becomes
        // 61,00,0a,00,00,00.
        return prefix + Hex(Utf8ToUtf16Le(v.data) + std::string(2, '\0'));
    }
    if (v.type == kRegBinary) return "hex:" + Hex(v.data);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
    return prefix + Hex(v.data);
}

}  // namespace

RegTextRead ReadRegText(const std::string& raw, KeyTree& st) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
    bool cut = false;
    std::string text;
    auto utf16 = [&](std::string units) {
        // An odd last byte is half a character: the write was cut there.
        if (units.size() % 2 != 0) {
            units.pop_back();
            cut = true;
        }
        return units;
    };
    if (raw.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE)
        text = Utf16LeToUtf8(utf16(raw.substr(2)));
    else if (raw.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF)
        text = Utf16LeToUtf8(SwapBytePairs(utf16(raw.substr(2))));
    else if (raw.rfind("\xEF\xBB\xBF", 0) == 0)
        text = raw.substr(3);
    else if (raw.rfind("REGEDIT4", 0) == 0)
        text = AnsiToUtf8(raw);  // the old format is written in the ANSI code page
    else
        text = raw;
    if (const std::size_t zero = text.find('\0'); zero != std::string::npos) {
        // Zeros to the end are space the system gave a write that did not finish.
        if (text.find_first_not_of('\0', zero) != std::string::npos) return RegTextRead::NotRegistry;
        text.resize(zero);
        cut = true;
    }
    // The last line has no line end: it may be only the start of what was to be written.
    const bool openEnd = !text.empty() && text.back() != '\n' && text.back() != '\r';

    // Keys removed by "[-...]" lines stay in place until the end, so that each removal costs only
    // what it removes.
    struct Compact {
        KeyTree& tree;
        bool removed = false;
        ~Compact() {
            if (removed) CompactKeys(tree);
        }
    } compact{st};
    RegKey* current = nullptr;
    bool header = false;
    std::string line;
    std::string data;
    RegValue value;
    for (LineCursor cursor(text); !cursor.AtEnd(); cursor.Advance()) {
        line.assign(cursor.Line());
        // A value may go on over several lines, each but the last ending in "\".
        bool continued = false;
        if (!line.empty() && line.back() == '\\' && line.find('=') != std::string::npos &&
            line.find("=\"") == std::string::npos) {
            while (!line.empty() && line.back() == '\\') {
                if (cursor.IsLast()) {
                    continued = true;  // the next line never came
                    break;
                }
                line.pop_back();
                cursor.Advance();
                std::string_view next = cursor.Line();
                next.remove_prefix(std::min(next.size(), next.find_first_not_of(" \t")));
                line += next;
            }
        }
        const bool last = cursor.IsLast();
        // Only the text's unfinished last line may be cut; anything else that does not read is
        // not a store.
        auto bad = [&] { return last && (openEnd || continued) ? RegTextRead::Cut : RegTextRead::NotRegistry; };
        if (continued) return bad();
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';') continue;
        line.erase(0, first);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!header) {
            if (line != kHeader && line != "REGEDIT4") {
                const bool started = std::string_view(kHeader).substr(0, line.size()) == line ||
                                     std::string_view("REGEDIT4").substr(0, line.size()) == line;
                return started ? bad() : RegTextRead::NotRegistry;
            }
            header = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return bad();
            std::string name = line.substr(1, line.size() - 2);
            bool remove = !name.empty() && name.front() == '-';
            if (remove) name.erase(0, 1);
            if (name.empty()) return bad();
            // A key the registry could not hold: the file is not one of its exports.
            if (!RegistryMayHold(name)) return RegTextRead::NotRegistry;
            current = nullptr;
            if (remove) {
                compact.removed = true;
                EraseKeysAtOrBelow(st, name, false);
            } else {
                current = &EnsureKey(st, name);
            }
            continue;
        }
        if (current == nullptr) return bad();
        value = RegValue();
        std::size_t pos;
        if (line.front() == '@') {
            pos = 1;
        } else if (line.front() == '"') {
            pos = 1;
            if (!Unquote(line, pos, value.name)) return bad();
        } else {
            return bad();
        }
        if (pos >= line.size() || line[pos] != '=') return bad();
        data.assign(line, pos + 1);
        if (data == "-") {
            if (last && openEnd) return RegTextRead::Cut;  // "-" may be the start of more
            EraseValue(*current, value.name);
            continue;
        }
        if (!ParseData(data, value)) return bad();
        // Hex data, or fewer than eight dword digits, can end early and still read.
        if (last && openEnd && data.front() != '"' && !(data.rfind("dword:", 0) == 0 && data.size() == 14))
            return RegTextRead::Cut;
        PutValue(*current, std::move(value));
    }
    if (!header) return RegTextRead::Cut;  // nothing, or blank lines only: cut before the header
    return cut ? RegTextRead::Cut : RegTextRead::Whole;
}

// The tree is filled even when this returns false for a cut file.
bool ParseRegText(const std::string& bytes, KeyTree& tree) {
    return ReadRegText(bytes, tree) == RegTextRead::Whole;
}

void WriteRegText(const KeyTree& tree, std::string& out) {
    // The size is only an estimate to spare reallocations. Hex data takes about three characters a
    // byte, so the text may still grow past it.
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
        // The path goes out unescaped. The reader strips just the first and last bracket of the
        // line, so a bracket inside a path comes back intact.
        out += k.path;
        out += "]\r\n";
        for (const auto& v : k.values) {
            if (v.name.empty())
                out += '@';
            else
                AppendQuoted(out, v.name);
            out += '=';
            // Plain texts are quoted to stay readable; a text with line breaks or zeros, and every
            // other type, goes through SerializeData.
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
