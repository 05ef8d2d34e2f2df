/*
 * Turns the raw texts of a status dialog into typed progress, and that into a percentage, a time
 * left and one line of text. Raw readings also travel between processes here: ReadingText writes
 * them as lines and TakeReading takes them back, so the two must agree on the words, the escapes
 * and the closing "end". A figure that does not parse is left absent and never guessed at. Nothing
 * is kept between calls; a reading that has only partly arrived stays in the caller's buffer.
 */
#include "batch/jobprogress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Plain C++ and nothing of the project besides: the helper that reads the dialogs under Wine is
// built from this file too.

namespace ost {

namespace {

// The bar's full position: ParseProgress drops a position outside 0 to this, and ProgressPercent
// divides by it, so 4096 is 50%.
constexpr int kBarEnd = 8192;

// Cuts control characters as well as spaces. The unsigned casts keep the bytes of UTF-8 letters,
// negative where char is signed, from being cut too. The result still points into the caller's
// text.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// A decimal of digits only, that fits.
std::optional<std::uint64_t> Decimal(std::string_view text) {
    // Nineteen nines are still below 2 to the 64th, so the sum below cannot overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// "m:ss" or "h:mm:ss"; every part after the first is two digits below 60.
std::optional<long long> Clock(std::string_view text) {
    long long seconds = 0;
    int parts = 0;
    for (;;) {
        const std::size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        const auto value = Decimal(part);
        // Only the first part may have any number of digits or reach 60: "90:00" is 5400 seconds,
        // while "1:5" and "1:75" are refused.
        if (!value || *value > 1000000 || (parts > 0 && (part.size() != 2 || *value >= 60))) return std::nullopt;
        // "1:02:03" goes 1, 62, 3723.
        seconds = seconds * 60 + static_cast<long long>(*value);
        ++parts;
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    // A bare number is no clock, and a fourth part is for Duration to take off first.
    if (parts < 2 || parts > 3) return std::nullopt;
    return seconds;
}

// As above, or "d:hh:mm:ss".
std::optional<long long> Duration(std::string_view text) {
    text = Trimmed(text);
    if (std::count(text.begin(), text.end(), ':') == 3) {
        const std::size_t colon = text.find(':');
        const auto days = Decimal(text.substr(0, colon));
        const std::string_view rest = text.substr(colon + 1);
        const auto clock = Clock(rest);
        // After days the hours need two digits below 24; value_or(24) makes unreadable hours fail
        // the same test. "1:02:03:04" passes and gives 86400 + 7384 = 93784.
        if (!days || !clock || *days > 100000 || rest.find(':') != 2 || Decimal(rest.substr(0, 2)).value_or(24) >= 24)
            return std::nullopt;
        return static_cast<long long>(*days) * 86400 + *clock;
    }
    return Clock(text);
}

std::optional<double> Fps(std::string_view text) {
    text = Trimmed(text);
    constexpr std::string_view kUnit = "fps";
    if (text.size() <= kUnit.size() || text.substr(text.size() - kUnit.size()) != kUnit) return std::nullopt;
    // Copied because strtod needs a terminating zero, which a view does not promise.
    const std::string number(Trimmed(text.substr(0, text.size() - kUnit.size())));
    // strtod alone would also take signs, exponents, hexadecimal and "inf".
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // Refuses "1.2.3", of which strtod reads only the start.
    if (end != number.c_str() + number.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool IsNotAvailable(std::string_view text) {
    return Trimmed(text) == "N/A";
}

std::string Grouped(std::uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one before
        // the 2 and one before the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The backslash is doubled so that a title holding a backslash and an "n" comes back as those two
// characters, not as a line break.
void Escape(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
}

std::string Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

}  // namespace

TJobProgress ParseProgress(const TDialogTexts& texts) {
    TJobProgress p;
    p.pid = texts.pid;
    p.title = texts.title;
    if (texts.bar && *texts.bar >= 0 && *texts.bar <= kBarEnd) p.bar = texts.bar;
    for (const auto& [id, text] : texts.fields) {
        switch (id) {
            case 1000: {
                const std::string_view t = Trimmed(text);
                if (t == "Preloading..." || IsNotAvailable(t)) {
                    p.starting = true;
                    break;
                }
                const std::size_t slash = t.find('/');
                if (slash == std::string_view::npos) break;
                const auto done = Decimal(Trimmed(t.substr(0, slash))), total = Decimal(Trimmed(t.substr(slash + 1)));
                // Both or neither: the percentage and the text use the two counts as a pair.
                if (done && total) {
                    p.framesDone = done;
                    p.framesTotal = total;
                }
                break;
            }
            case 1002:
            case 1003:
                // 1002 holds the total and 1003 the time so far. A text that Duration cannot read
                // leaves its time absent.
                if (IsNotAvailable(text))
                    p.starting = true;
                else
                    (id == 1002 ? p.totalSeconds : p.elapsedSeconds) = Duration(text);
                break;
            case 1007: p.fps = Fps(text); break;
            default: break;
        }
    }
    return p;
}

std::optional<int> ProgressPercent(const TJobProgress& p) {
    // Rounded, but 100% only once it is all done.
    auto percent = [](long double done, long double total) {
        // 1234 of 2870 is 42.997 and gives 43; 2869 of 2870 would round to 100 and is held at 99.
        const int rounded = static_cast<int>(std::lround(done * 100 / total));
        return done < total ? std::min(rounded, 99) : 100;
    };
    // A total of zero would divide by zero, so the bar is used instead. Frames done beyond the
    // total count as the total.
    if (p.framesDone && p.framesTotal && *p.framesTotal > 0)
        return percent(static_cast<long double>(std::min(*p.framesDone, *p.framesTotal)),
                       static_cast<long double>(*p.framesTotal));
    if (p.bar) return percent(*p.bar, kBarEnd);
    return std::nullopt;
}

std::optional<long long> ProgressSecondsLeft(const TJobProgress& p) {
    if (!p.totalSeconds || !p.elapsedSeconds) return std::nullopt;
    // The estimate may be less than the time already spent; that shows as 0, not as a negative
    // time.
    return std::max(0LL, *p.totalSeconds - *p.elapsedSeconds);
}

std::string ProgressText(const TJobProgress& p) {
    if (p.starting) return "Starting";
    std::string text;
    auto add = [&text](const std::string& part) {
        if (!text.empty()) text += ", ";
        text += part;
    };
    if (const auto percent = ProgressPercent(p)) add(std::to_string(*percent) + "%");
    if (p.framesDone && p.framesTotal) add(Grouped(*p.framesDone) + " of " + Grouped(*p.framesTotal) + " frames");
    if (p.fps) {
        // Whole frames a second, but a slow encode's fraction is what tells it from a standstill.
        char buf[32];
        // Just above 9.95 one decimal would round to "10.0", so 9.96 shows as "10 fps" and 9.94 as
        // "9.9 fps".
        if (*p.fps >= 9.95)
            std::snprintf(buf, sizeof buf, "%.0f fps", *p.fps);
        else
            std::snprintf(buf, sizeof buf, "%.1f fps", *p.fps);
        add(buf);
    }
    if (const auto left = ProgressSecondsLeft(p)) add(ClockText(*left) + " left");
    return text;
}

std::string ReadingText(const std::vector<TDialogTexts>& dialogs) {
    std::string out;
    for (const TDialogTexts& d : dialogs) {
        // The dialog line must come first: TakeReading gives each field and bar to the last dialog
        // it met.
        out += "dialog " + std::to_string(d.pid) + " ";
        Escape(out, d.title);
        out += '\n';
        for (const auto& [id, text] : d.fields) {
            out += "field " + std::to_string(id) + " ";
            Escape(out, text);
            out += '\n';
        }
        if (d.bar) out += "bar " + std::to_string(*d.bar) + "\n";
    }
    // Written even without dialogs, so that a reading that found none differs from one still on
    // its way.
    out += "end\n";
    return out;
}

bool TakeReading(std::string& buffer, std::vector<TDialogTexts>& dialogs) {
    std::size_t at = 0;
    std::vector<TDialogTexts> got;
    for (;;) {
        const std::size_t newline = buffer.find('\n', at);
        // Neither buffer nor dialogs has been touched yet, so the next call reads the same lines
        // again with whatever has arrived since.
        if (newline == std::string::npos) return false;
        std::string_view line(buffer.data() + at, newline - at);
        at = newline + 1;
        // Escape leaves no bare carriage return in a text, so one here belongs to the line's end.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "end") break;
        const std::size_t space = line.find(' ');
        const std::string_view word = line.substr(0, space);
        const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        const std::size_t second = rest.find(' ');
        const auto number = Decimal(rest.substr(0, second));
        // Only the first two spaces divide the line: "field 1000 12 / 300" keeps "12 / 300" whole.
        const std::string_view text = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
        if (!number) continue;
        // The bound lets the number fit the 32-bit pid; those below do the same for int.
        if (word == "dialog" && *number <= 0xFFFFFFFFu) {
            TDialogTexts& d = got.emplace_back();
            d.pid = static_cast<std::uint32_t>(*number);
            d.title = Unescaped(text);
        } else if (got.empty()) {
        } else if (word == "field" && *number < 100000) {
            got.back().fields.emplace_back(static_cast<int>(*number), Unescaped(text));
        } else if (word == "bar" && *number < 0x7FFFFFFF) {
            got.back().bar = static_cast<int>(*number);
        }
    }
    // What follows "end" is the start of the next reading and stays.
    buffer.erase(0, at);
    dialogs = std::move(got);
    return true;
}

std::string ClockText(long long seconds) {
    // 3723 gives 1, 62 % 60 = 2 and 3. Clock reads both forms back.
    const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    char buf[48];
    if (h > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
    return buf;
}

}  // namespace ost
