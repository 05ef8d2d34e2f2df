#pragma once
// The registry's export text ("Windows Registry Editor Version 5.00", or "REGEDIT4"): read into
// a key tree and written from one. Other programs write such files too.

#include <string>

#include "settings/keytree.h"

namespace ost {

enum class RegTextRead {
    Whole,
    // The text ends inside its header, a line or a value, as a write cut short leaves it: the
    // tree holds everything before that line.
    Cut,
    NotRegistry,
};
// Parses a store's bytes (UTF-8, ANSI for "REGEDIT4", or UTF-16 of either byte order with a
// byte-order mark) into `tree`.
RegTextRead ReadRegText(const std::string& bytes, KeyTree& tree);
// True when the bytes are a whole registry export.
bool ParseRegText(const std::string& bytes, KeyTree& tree);
// The tree as "Windows Registry Editor Version 5.00" text with CR LF line ends, into `out`.
void WriteRegText(const KeyTree& tree, std::string& out);

}  // namespace ost
