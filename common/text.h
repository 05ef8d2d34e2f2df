#pragma once
// Texts as bytes: the core's strings are UTF-8 on every system. One place for the encodings the
// program meets (UTF-8, UTF-16, Windows-1252) and for the case rule names compare by.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ost {

// The case rule names compare by, as Windows compares them: ASCII letters only, whatever the
// locale.
inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool SameNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
std::string AsciiLowered(std::string_view text);

void AppendUtf8(std::string& out, std::uint32_t codePoint);
// Length of the well-formed UTF-8 sequence at `i` (no overlong forms, no surrogates, nothing
// above U+10FFFF), or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);
bool IsValidUtf8(std::string_view text);
// A character above U+FFFF: one UTF-16 cannot hold in a single unit.
bool HasCharacterOutsideBmp(std::string_view utf8);

// UTF-16 and UTF-8; a unit or byte that is not part of a well-formed sequence becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16LE bytes (the registry's string data, exported files) and UTF-8.
std::string Utf16LeToUtf8(const std::string& bytes);
std::string Utf8ToUtf16Le(const std::string& text);
// An ANSI text as UTF-8: what is already UTF-8 stays, every other byte is a Windows-1252 character.
std::string AnsiToUtf8(const std::string& bytes);
// Every two bytes swapped: UTF-16 of the other byte order.
std::string SwapBytePairs(std::string bytes);

}  // namespace ost
