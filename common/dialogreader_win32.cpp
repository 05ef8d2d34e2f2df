#include "common/dialogreader.h"

#include <windows.h>

#include <commctrl.h>

#include <cwchar>

// Plain Win32 and nothing of the project besides: the helper that reads the dialogs under Wine is
// built from this file too.

namespace ost::sys {

namespace {

constexpr UINT kWait = 250;  // ms a dialog's thread may take to answer one question

std::string Utf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

bool StartsWith(const wchar_t* text, const wchar_t* start) {
    return std::wcsncmp(text, start, std::wcslen(start)) == 0;
}

bool Ask(HWND window, UINT message, WPARAM w, LPARAM l, DWORD_PTR& answer) {
    return SendMessageTimeoutW(window, message, w, l, SMTO_ABORTIFHUNG | SMTO_BLOCK, kWait, &answer) != 0;
}

// The child dialog that holds the fields: the first that has one of them.
HWND FieldsOf(HWND dialog) {
    for (HWND child = FindWindowExW(dialog, nullptr, L"#32770", nullptr); child != nullptr;
         child = FindWindowExW(dialog, child, L"#32770", nullptr))
        for (int id = 1000; id <= 1007; ++id)
            if (GetDlgItem(child, id) != nullptr) return child;
    return nullptr;
}

BOOL CALLBACK Each(HWND window, LPARAM into) {
    wchar_t name[16];
    if (GetClassNameW(window, name, 16) == 0 || std::wcscmp(name, L"#32770") != 0) return TRUE;
    if (GetWindow(window, GW_OWNER) != nullptr) return TRUE;
    // The title is kept by the system: reading it asks nothing of VirtualDub.
    wchar_t title[512];
    const int length = GetWindowTextW(window, title, 512);
    if (length <= 0 || !(StartsWith(title, L"VirtualDub Status - [") || StartsWith(title, L"VirtualDub2 Status - [")))
        return TRUE;
    StatusDialog d;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    d.pid = pid;
    d.title = Utf8(title, length);
    if (HWND fields = FieldsOf(window)) {
        for (int id = 1000; id <= 1007; ++id) {
            HWND item = GetDlgItem(fields, id);
            if (item == nullptr) continue;
            wchar_t text[256];
            DWORD_PTR got = 0;
            if (!Ask(item, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), got)) continue;
            d.fields.emplace_back(id, Utf8(text, static_cast<int>(got < 256 ? got : 255)));
        }
    }
    if (HWND bar = GetDlgItem(window, 1025)) {
        DWORD_PTR position = 0;
        if (Ask(bar, PBM_GETPOS, 0, 0, position)) d.bar = static_cast<int>(position);
    }
    reinterpret_cast<std::vector<StatusDialog>*>(into)->push_back(std::move(d));
    return TRUE;
}

}  // namespace

std::vector<StatusDialog> ReadStatusDialogs() {
    std::vector<StatusDialog> dialogs;
    EnumWindows(Each, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

}  // namespace ost::sys
