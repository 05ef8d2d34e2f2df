/*
 * Each fake keeps its state in public members, so a test sets what the core will read before a
 * call and inspects what the core wrote after it. Behind the members there is no real window,
 * screen or file. FakeHost also notes requests that have no visible effect here, such as
 * minimizing the application, as flags the test can check.
 */
#pragma once
// Stand-ins for what the window gives the core: the settings-source rows, the log, and the
// window as the form storage sees it.

#include <string>
#include <utility>
#include <vector>

#include "jobs/vcfs.h"
#include "settings/formstorage.h"

namespace ost::test {

struct TestRows : ISourceRows {
    std::vector<std::string> rows;
    explicit TestRows(std::vector<std::string> r = {}) : rows(std::move(r)) {}
    int Count() const override { return static_cast<int>(rows.size()); }
    // The index is not checked: it must lie in 0 to Count() - 1. SetRow replaces a row but cannot
    // add one.
    std::string Row(int i) const override { return rows[static_cast<std::size_t>(i)]; }
    void SetRow(int i, const std::string& t) override { rows[static_cast<std::size_t>(i)] = t; }
};

struct TestLog : ILog {
    // Not empty at first, so a test that compares the whole log fails if the code under test did
    // not call Clear().
    std::vector<std::string> lines{"stale line"};
    void Clear() override { lines.clear(); }
    void LogLine(const std::string& l) override { lines.push_back(l); }
};

// The window with the first-run texts, at the designed place, on a 1280 x 1024 screen.
struct FakeHost : IFormHost {
    // The last four values are the rectangle: right is 186 + 944 = 1130 and bottom 113 + 469 =
    // 582, inside the screen below.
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
        rectSet = true;
    }
    void SetWindowState(TWindowState s) override { state = s; }
    void PostMinimizeApplication() override { minimizePosted = true; }
    bool ApplicationMinimized() const override { return appMinimized; }
    int PixelsPerInch() const override { return ppi; }
    std::pair<int, int> ScreenSize() const override { return screen; }
    // A rectangle that ends exactly on the screen's right or bottom edge still fits.
    bool FitsOnScreen(int l, int t, int r, int b) const override {
        return l >= 0 && t >= 0 && r <= screen.first && b <= screen.second && b > t;
    }
    bool GetText(const std::string& p, std::string& t) const override {
        // The comma assigns first and then yields true; an unknown name leaves `t` as it was.
        if (p == "virtualdubjobs.Text") return t = jobs, true;
        if (p == "vdubPath.Text") return t = vdub, true;
        return false;
    }
    void SetText(const std::string& p, const std::string& t) override { (p == "vdubPath.Text" ? vdub : jobs) = t; }
    bool GetStrings(const std::string&, std::vector<std::string>& out) const override { return out = items, true; }
    void SetStrings(const std::string&, const std::vector<std::string>& in) override { items = in; }
};

}  // namespace ost::test
