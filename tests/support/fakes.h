/*
 * Keeps in plain public members what the core reads and writes through its interfaces, so a test
 * fills them in before a call and compares them after it. The setters change the same members the
 * getters return, so a stored value reads back at once. Posting a minimize only raises a flag and
 * leaves the minimized state to the test. The version bytes are built apart from this, as a string
 * with no file behind it.
 */
#pragma once
// Stand-ins for what the window gives the core: the settings-source rows, the log, and the
// window as the form storage sees it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs/vcfs.h"
#include "settings/formstorage.h"

namespace ost::test {

struct TestRows : ISourceRows {
    std::vector<std::string> rows;
    explicit TestRows(std::vector<std::string> r = {}) : rows(std::move(r)) {}
    int Count() const override { return static_cast<int>(rows.size()); }
    // The index is not checked: it must lie from 0 to Count() - 1.
    std::string Row(int i) const override { return rows[static_cast<std::size_t>(i)]; }
    void SetRow(int i, const std::string& t) override { rows[static_cast<std::size_t>(i)] = t; }
};

struct TestLog : ILog {
    // Stays in front of the logged lines unless Clear() runs first, so comparing the whole list
    // also shows whether the log was cleared.
    std::vector<std::string> lines{"stale line"};
    void Clear() override { lines.clear(); }
    void LogLine(const std::string& l) override { lines.push_back(l); }
};

// The bytes of a Windows program as far as its version resource: its key in UTF-16, padding, and
// the fixed part with the file version.
inline std::string ProgramWithVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t build) {
    std::string bytes = "MZ" + std::string(62, '\0');
    for (const char c : std::string_view("VS_VERSION_INFO")) bytes += {c, '\0'};
    // The key's two-byte terminator, then two bytes of padding.
    bytes += std::string(4, '\0');
    auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le32(0xFEEF04BD);
    le32(0x00010000);
    // Major goes in the high half: 1 and 10 give 0x0001000A, stored as 0A 00 01 00.
    le32(static_cast<std::uint32_t>(major) << 16 | minor);
    le32(static_cast<std::uint32_t>(build) << 16);
    return bytes + std::string(40, '\0');
}

// The window with the first-run texts, at the designed place, on a 1280 x 1024 screen.
struct FakeHost : IFormHost {
    TWindowPlacement placement{0, 1, -1, -1, -1, -1, 186, 113, 186 + 944, 113 + 469};
    bool appMinimized = false, minimizePosted = false;
    TWindowState state = TWindowState::Normal;
    int ppi = 96;
    std::pair<int, int> screen{1280, 1024};
    std::vector<std::string> items{"c:\\programmi\\virtualdub\\virtualdub.vcf"};
    std::string jobs = "c:\\program files\\virtualdub\\virtualdub.jobs";
    std::string vdub = "c:\\program files\\virtualdub\\virtualdub.exe";
    bool rectSet = false;

    TWindowPlacement GetPlacement() const override { return placement; }
    void SetNormalRect(int l, int t, int r, int b) override {
        placement.left = l, placement.top = t, placement.right = r, placement.bottom = b;
        // Tells a rectangle that was set from the initial one, even when both are equal.
        rectSet = true;
    }
    void SetWindowState(TWindowState s) override { state = s; }
    void PostMinimizeApplication() override { minimizePosted = true; }
    bool ApplicationMinimized() const override { return appMinimized; }
    int PixelsPerInch() const override { return ppi; }
    std::pair<int, int> ScreenSize() const override { return screen; }
    bool FitsOnScreen(int l, int t, int r, int b) const override {
        // Touching the right or bottom edge still fits; a rectangle without height does not.
        return l >= 0 && t >= 0 && r <= screen.first && b <= screen.second && b > t;
    }
    bool GetText(const std::string& p, std::string& t) const override {
        if (p == "virtualdubjobs.Text") return t = jobs, true;
        if (p == "vdubPath.Text") return t = vdub, true;
        // An unknown name leaves the caller's text as it was.
        return false;
    }
    void SetText(const std::string& p, const std::string& t) override { (p == "vdubPath.Text" ? vdub : jobs) = t; }
    // One list serves every name, and an empty one still counts as found.
    bool GetStrings(const std::string&, std::vector<std::string>& out) const override { return out = items, true; }
    void SetStrings(const std::string&, const std::vector<std::string>& in) override { items = in; }
};

}  // namespace ost::test
