#include "batch/repair.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <unordered_set>

#include "common/errors.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/sharedlist.h"

namespace ost {

namespace {

bool Directive(std::string_view line, std::string_view& name, std::string_view& rest) {
    if (line.substr(0, 4) != "// $") return false;
    line.remove_prefix(4);
    const std::size_t space = line.find(' ');
    name = line.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return true;
}

bool Blank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::uint32_t SecondHex(std::string_view rest) {
    std::uint32_t first = 0, second = 0;
    const char* end = rest.data() + rest.size();
    const char* p = std::from_chars(rest.data(), end, first, 16).ptr;
    while (p < end && *p == ' ') ++p;
    std::from_chars(p, end, second, 16);
    return second;
}

std::string Lines(std::size_t from, std::size_t to) {
    return from == to ? "line " + std::to_string(from) : "lines " + std::to_string(from) + "-" + std::to_string(to);
}

// Now, in UTC, as a file name's part: 20270103-131500.
std::string TimeStamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(now - day)};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02ld%02ld%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return buf;
}

}  // namespace

TSalvage SalvagedList(std::string_view text, std::uint32_t signature) {
    text = text.substr(0, text.find('\0'));
    TSalvage out;
    std::string jobs;
    std::uint32_t revision = 0;
    std::unordered_set<std::uint64_t> ids;
    // The block being read: its first line and text, whether its script began, its name and id.
    std::size_t blockLine = 0;
    std::string block, name;
    std::uint64_t id = 0;
    bool inBlock = false, script = false;
    // Text outside every job (the header aside), said as one range of lines.
    std::size_t strayFrom = 0, strayTo = 0;
    std::size_t lastOutside = 0;  // the last line outside every job that was not blank
    bool header = true;
    auto stray = [&](std::size_t line) {
        const bool goesOn = strayFrom != 0 && lastOutside == strayTo;  // only blank lines between
        lastOutside = line;
        if (goesOn) {
            strayTo = line;
            return;
        }
        if (strayFrom != 0) out.dropped.push_back(Lines(strayFrom, strayTo) + ": text outside every job");
        strayFrom = strayTo = line;
    };
    auto flushStray = [&] {
        if (strayFrom != 0) out.dropped.push_back(Lines(strayFrom, strayTo) + ": text outside every job");
        strayFrom = strayTo = 0;
    };
    auto drop = [&](std::size_t to, const std::string& why) {
        flushStray();
        out.dropped.push_back(Lines(blockLine, to) + ": " + why);
        inBlock = false;
    };
    std::size_t lineNo = 0, last = 0;
    std::string_view key, rest;
    for (LineCursor cursor(text); !cursor.AtEnd(); cursor.Advance()) {
        const std::string_view line = cursor.Line();
        ++lineNo;
        const bool directive = Directive(line, key, rest);
        if (directive && key == "signature") revision = std::max(revision, SecondHex(rest));
        if (directive && key == "revision") revision = std::max(revision, SecondHex(rest));
        if (directive && (key == "job" || key == "done") && inBlock)
            drop(lineNo - 1, script ? "a job without \"// $endjob\"" : "a job without \"// $script\"");
        if (directive && key == "job") {
            header = false;
            flushStray();
            inBlock = true;
            script = false;
            blockLine = lineNo;
            block.clear();
            name.assign(rest);
            id = 0;
        }
        if (inBlock) {
            block += line;
            block += "\r\n";
            if (directive && key == "id") std::from_chars(rest.data(), rest.data() + rest.size(), id, 16);
            if (directive && key == "script") script = true;
            if (directive && key == "endjob") {
                if (!script) {
                    drop(lineNo, "a job without \"// $script\"");
                } else if (id != 0 && !ids.insert(id).second) {
                    drop(lineNo, "the job " + name + " a second time");
                } else {
                    jobs += block;
                    jobs += "//\r\n//--------------------------------------------------\r\n";
                    std::string shown = name;
                    if (shown.size() >= 2 && shown.front() == '"' && shown.back() == '"')
                        shown = shown.substr(1, shown.size() - 2);
                    out.kept.push_back(shown);
                    inBlock = false;
                }
                last = lineNo;
            }
            continue;
        }
        if (header || Blank(line)) continue;
        // What VirtualDub writes between jobs: "//" and the dashed line after a job's end.
        if ((!directive && lineNo <= last + 2 && line.substr(0, 2) == "//" &&
             line.find_first_not_of("/-") == std::string_view::npos) ||
            (directive && key == "done")) {
            lastOutside = lineNo;
            continue;
        }
        stray(lineNo);
    }
    if (inBlock) drop(lineNo, script ? "a job without \"// $endjob\"" : "a job without \"// $script\"");
    flushStray();
    std::string list = EmptySharedList(signature, revision + 1);
    const std::size_t count = list.find("// $numjobs 0");
    list.replace(count, 13, "// $numjobs " + std::to_string(out.kept.size()));
    list.insert(list.rfind("// $done"), jobs);
    out.text = std::move(list);
    return out;
}

TRepairResult RepairList(const std::string& list, const TListUpdater& updater) {
    if (!sys::IsRegularFile(list)) throw Error("The job list \"" + list + "\" was not found");
    TRepairResult result;
    updater.Update(list, [&](const std::string& old, std::string& next) {
        result.shape = ShapeOf(old);
        if (result.shape != ListShape::Torn) return false;
        result.salvage = SalvagedList(old, NewSignature());
        // The torn bytes are kept first: whatever the new list lacks can still be found there.
        std::string copy = list + ".torn-" + TimeStamp();
        for (int n = 2; sys::IsRegularFile(copy); ++n) copy = list + ".torn-" + TimeStamp() + "-" + std::to_string(n);
        WriteFileAtomic(copy, old);
        result.copy = copy;
        next = result.salvage.text;
        return true;
    });
    return result;
}

std::vector<std::string> RepairText(const std::string& list, const TRepairResult& result) {
    std::vector<std::string> lines;
    if (result.shape == ListShape::Whole) {
        lines.push_back("The job list \"" + list + "\" is whole: nothing was changed");
        return lines;
    }
    if (result.shape == ListShape::Cut) {
        lines.push_back("The job list \"" + list +
                        "\" is being written (it does not end in \"// $done\" yet): nothing was changed");
        return lines;
    }
    const std::vector<std::string>& kept = result.salvage.kept;
    std::string line = "Repaired \"" + list + "\": kept " + std::to_string(kept.size()) +
                       (kept.size() == 1 ? " whole job" : " whole jobs");
    for (std::size_t i = 0; i < kept.size(); ++i) line += (i == 0 ? ": " : ", ") + kept[i];
    lines.push_back(line);
    for (const std::string& d : result.salvage.dropped) lines.push_back("Dropped " + d);
    lines.push_back("The torn list is kept in \"" + result.copy + "\"");
    return lines;
}

}  // namespace ost
