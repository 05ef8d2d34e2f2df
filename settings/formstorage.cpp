/*
 * Moves a window's placement and its stored control properties between an IFormHost and an IStore.
 * Restore reads inside one ReadTogether and Save writes inside one Transact; Save does nothing
 * until a restore has set restored_, so that a window never restored does not overwrite the stored
 * settings. Numbers are kept as text and read through StrToIntDef, so a damaged one falls back to
 * a default. Plain properties are values of the settings key, while one ending in ".Items" has a
 * key of its own.
 */
#include "settings/formstorage.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "common/errors.h"
#include "common/paths.h"
#include "common/text.h"

namespace ost {

std::string ProgramKeyName(const std::string& executablePath) {
    // Only "\" and ":" end the folder part on Windows; "/" does here too.
    std::string name = ExtractFileName(executablePath);
    // Only the last dot counts: "tool.v2.exe" gives "tool.v2", and a name without a dot stays
    // whole.
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string TrimText(const std::string& text) {
    // The casts to unsigned char keep UTF-8 bytes from 128 up in the text; as signed chars they
    // would be negative and so below 33.
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) < 33) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) < 33) --e;
    return text.substr(b, e - b);
}

// Takes leading spaces, one sign and then decimal digits, or hex digits after "$" or "0x": " -12"
// gives -12 and "$1F" gives 31. Anything after the digits, even a space, gives `def`, which is why
// RestoreProperty trims the count first.
int StrToIntDef(const std::string& text, int def) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, a lone sign or a bare "0x" has no digits and must not read as 0.
    if (i == text.size()) return def;
    long long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d = (c >= '0' && c <= '9')                 ? c - '0'
                : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;
        if (d < 0) return def;
        value = value * base + d;
        // The limit is one above INT_MAX so that "-2147483648" gets through; testing at each digit
        // keeps `value` from overflowing however long the text is.
        if (value > static_cast<long long>(INT_MAX) + 1) return def;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return def;
    return static_cast<int>(value);
}

TFormStorage::TFormStorage(IStore& store, IFormHost& host, std::string programPath)
    : store_(store), host_(host), appKey_("Software\\" + ProgramKeyName(programPath)) {}

std::string TFormStorage::ReadText(const std::string& key, const std::string& name, const std::string& def) const {
    if (!ValueExists(store_, key, name)) return def;
    return ReadString(store_, key, name);
}

int TFormStorage::ReadInt(const std::string& key, const std::string& name, int def) const {
    // `def` serves twice: as text for a missing value and as the result for one that is not a
    // number.
    return StrToIntDef(ReadText(key, name, std::to_string(def)), def);
}

namespace {

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == ',') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has unspecified content, so it is cleared before the next word.
            // Runs of separators add no empty words: "10, 20" gives two.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// A missing or malformed word gives `def`, so "10,20" as NormPos sets left and top and keeps the
// current right and bottom.
int Word(const std::vector<std::string>& words, std::size_t n, int def) {
    return n < words.size() ? StrToIntDef(words[n], def) : def;
}

std::string ScreenSuffix(std::pair<int, int> size) {
    return "(" + std::to_string(size.first) + "x" + std::to_string(size.second) + ")";
}

std::string Four(int a, int b, int c, int d) {
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
}

// "ListBox2.Items" -> "ListBox2_Items"
std::string ValueNameOf(const std::string& prop) {
    std::string name = prop;
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
}

// The number of an "Item<n>" name as the list is saved (no sign, no leading zero); -1 for any
// other name.
long long ItemNumber(const std::string& name) {
    // Five to 14 characters means one to ten digits, which stoll can convert without overflow.
    // "Item0" gives 0 and "item12" gives 12, but "Item07" gives -1.
    if (name.size() < 5 || name.size() > 14 || !SameNoCase(std::string_view(name).substr(0, 4), "Item") ||
        name.find_first_not_of("0123456789", 4) != std::string::npos || (name[4] == '0' && name.size() > 5))
        return -1;
    return std::stoll(name.substr(4));
}

// Window coordinates are 16-bit on X11 and Windows: anything beyond is a damaged value, and the
// sizes computed from it would overflow.
bool OnScreenScale(std::initializer_list<int> numbers) {
    for (int n : numbers)
        if (n < -32768 || n > 32767) return false;
    return true;
}

bool IsListProperty(const std::string& prop) {
    return prop.size() > 6 && prop.compare(prop.size() - 6, 6, ".Items") == 0;
}

}  // namespace

void TFormStorage::Restore() {
    // Cleared so that OnDestroy saves again if the window is shown anew after a save.
    saved_ = false;
    store_.CreateKey(appKey_);
    store_.ReadTogether([this] { RestoreAll(); });
    // Set even when a negative FormVersion made RestoreAll skip everything, so saving works from
    // then on.
    restored_ = true;
}

// Leaves restored_ alone, so a Save after this call alone still does nothing.
void TFormStorage::RestoreProperties() {
    store_.ReadTogether([this] {
        if (ReadInt(SettingsKey(), "FormVersion", 0) < 0) return;
        for (const auto& prop : StoredProps) {
            try {
                RestoreProperty(prop);
            } catch (...) {
                // As in Restore: the property keeps its value.
            }
        }
    });
}

void TFormStorage::RestoreAll() {
    const std::string key = SettingsKey();
    const int version = ReadInt(key, "FormVersion", 0);
    if (version >= 0) {
        TWindowPlacement current = host_.GetPlacement();
        const std::string suffix = ScreenSuffix(host_.ScreenSize());
        ReadInt(key, "Flags", current.flags);
        // The place saved for this screen size comes first, then the one saved last at whatever
        // size.
        std::string minMax = ReadText(key, "MinMaxPos" + suffix, "");
        if (minMax.empty()) minMax = ReadText(key, "MinMaxPos", "");
        std::string norm = ReadText(key, "NormPos" + suffix, "");
        if (norm.empty()) norm = ReadText(key, "NormPos", "");
        // A missing value counts as the present density; a rectangle saved at another one is not
        // applied.
        const int ppi = ReadInt(key, "PixelsPerInch", host_.PixelsPerInch());
        const auto normWords = Words(norm);
        const int left = Word(normWords, 0, current.left);
        const int top = Word(normWords, 1, current.top);
        const int right = Word(normWords, 2, current.right);
        const int bottom = Word(normWords, 3, current.bottom);
        // A place off every screen, or larger than the screen it is on, is not taken.
        if ((!minMax.empty() || !norm.empty()) && ppi == host_.PixelsPerInch() && right > left &&
            OnScreenScale({left, top, right, bottom}) && host_.FitsOnScreen(left, top, right, bottom))
            host_.SetNormalRect(left, top, right, bottom);

        // This runs even when the rectangle was refused. The values 2, 6 and 7 become a normal
        // window plus a posted request to minimise the application; a missing value reads as 0 and
        // gives a normal window.
        switch (ReadInt(key, "ShowCmd", 0)) {
            case 3: host_.SetWindowState(TWindowState::Maximized); break;
            case 2:
            case 6:
            case 7:
                host_.SetWindowState(TWindowState::Normal);
                host_.PostMinimizeApplication();
                break;
            default: host_.SetWindowState(TWindowState::Normal); break;
        }
        restored_ = true;

        for (const auto& prop : StoredProps) {
            try {
                RestoreProperty(prop);
            } catch (...) {
                // A property that cannot be read (a damaged value, even one that asks for more
                // memory than there is) keeps its value; the others still come back.
            }
        }
    }
}

void TFormStorage::RestoreProperty(const std::string& prop) {
    if (IsListProperty(prop)) {
        const std::string listKey = appKey_ + "\\" + IniSection + "." + ValueNameOf(prop);
        // A missing, damaged or non-positive count leaves the control's list as it is.
        // SaveProperty deletes the key of an empty list, so that case ends here too.
        const int count = StrToIntDef(TrimText(ReadText(listKey, "Count", "0")), 0);
        if (count <= 0) return;
        // The list is the items that exist below the count, in the order of their numbers: a
        // save cut short, a damaged count or one far number brings back no empty rows.
        std::vector<std::pair<long long, std::string>> found;
        store_.ForEachValue(listKey, [&](const RegValue& v) {
            const long long n = ItemNumber(v.name);
            // With a count of 3, Item0, Item2 and Item5 give two rows. If reading a value throws,
            // the control is untouched, because SetStrings comes last.
            if (n >= 0 && n < count) found.emplace_back(n, TextOf(v));
            return true;
        });
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> items;
        items.reserve(found.size());
        for (auto& item : found) items.push_back(std::move(item.second));
        host_.SetStrings(prop, items);
        return;
    }
    std::string current;
    if (!host_.GetText(prop, current)) return;
    host_.SetText(prop, TrimText(ReadText(SettingsKey(), ValueNameOf(prop), current)));
}

void TFormStorage::Save(bool visible) {
    if (!restored_) return;
    // One transaction: a killed or failed save leaves the old settings whole.
    store_.Transact([&] { SaveAll(visible); });
    // Reached only when Transact did not throw, so after a failed save OnDestroy tries once more.
    saved_ = true;
}

void TFormStorage::SaveAll(bool visible) {
    store_.CreateKey(appKey_);
    const std::string key = SettingsKey();
    store_.SetString(key, "FormVersion", "0");
    TWindowPlacement p = host_.GetPlacement();
    if (host_.ApplicationMinimized()) p.showCmd = 2;
    const std::string suffix = ScreenSuffix(host_.ScreenSize());
    const std::string minMax = Four(p.minX, p.minY, p.maxX, p.maxY);
    const std::string norm = Four(p.left, p.top, p.right, p.bottom);
    store_.SetString(key, "Flags", std::to_string(p.flags));
    store_.SetString(key, "ShowCmd", std::to_string(p.showCmd));
    store_.SetString(key, "PixelsPerInch", std::to_string(host_.PixelsPerInch()));
    // Written twice: under this screen size, such as "MinMaxPos(1920x1080)", and under the bare
    // name, which RestoreAll uses at a size with no entry of its own.
    store_.SetString(key, "MinMaxPos" + suffix, minMax);
    store_.SetString(key, "MinMaxPos", minMax);
    store_.SetString(key, "NormPos" + suffix, norm);
    store_.SetString(key, "NormPos", norm);
    store_.SetString(key, "Visible", visible ? "1" : "0");
    for (const auto& prop : StoredProps) SaveProperty(prop);
}

void TFormStorage::SaveProperty(const std::string& prop) {
    if (IsListProperty(prop)) {
        std::vector<std::string> items;
        if (!host_.GetStrings(prop, items)) return;
        const std::string listKey = appKey_ + "\\" + IniSection + "." + ValueNameOf(prop);
        if (items.empty()) {
            // Otherwise the old count and items would come back at the next restore.
            store_.DeleteKey(listKey);
            return;
        }
        const std::string count = std::to_string(items.size());
        // Two items give Count "2", Item0 and Item1, hence one value more than items. `text` is
        // only pointed at `count` and `items`, which must outlive the call.
        store_.ReplaceKey(listKey, items.size() + 1, [&](std::size_t i, std::string& name, const std::string*& text) {
            if (i == 0) {
                name = "Count";
                text = &count;
                return;
            }
            name = "Item" + std::to_string(i - 1);
            text = &items[i - 1];
        });
        return;
    }
    std::string text;
    if (!host_.GetText(prop, text)) return;
    store_.SetString(SettingsKey(), ValueNameOf(prop), TrimText(text));
}

void TFormStorage::OnDestroy() {
    if (!saved_) Save(true);
}

}  // namespace ost
