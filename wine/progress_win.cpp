// Runs under Wine beside the VirtualDub instances: only a Windows program can read their status
// dialogs. Writes one reading of every dialog (the text of batch/jobprogress.h's ReadingText) to
// standard output; given a number of milliseconds, one reading that often until its output is
// closed. Holds nothing of theirs between readings, and never opens their job list.

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "batch/jobprogress.h"
#include "common/dialogreader.h"

namespace {

bool Put(const std::string& bytes) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD put = 0;
    for (std::size_t at = 0; at < bytes.size(); at += put)
        if (!WriteFile(out, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &put, nullptr) || put == 0)
            return false;
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const long every = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 0;
    for (;;) {
        std::vector<ost::TDialogTexts> dialogs;
        for (ost::sys::StatusDialog& d : ost::sys::ReadStatusDialogs()) {
            ost::TDialogTexts& t = dialogs.emplace_back();
            t.pid = d.pid;
            t.title = std::move(d.title);
            t.fields = std::move(d.fields);
            t.bar = d.bar;
        }
        if (!Put(ost::ReadingText(dialogs))) return 1;
        if (every <= 0) return 0;
        Sleep(static_cast<DWORD>(every));
    }
}
