// The taskbar button's progress through the shell's ITaskbarList3: the one place the window calls
// the shell itself, since Qt 6 has no taskbar progress of its own.

#include <shobjidl.h>
#include <QWidget>

#include "ui/desktopsignals.h"

namespace ost {

namespace {

class TWindowsTaskbar : public ITaskbarProgress {
public:
    explicit TWindowsTaskbar(QWidget* window) : window_(window) {}
    ~TWindowsTaskbar() override {
        if (list_) list_->Release();
        if (initialized_) CoUninitialize();
    }

    void Show(TTaskbarState state, int done, int total) override {
        if (!Ready()) return;
        const HWND hwnd = reinterpret_cast<HWND>(window_->winId());
        switch (state) {
            case TTaskbarState::None: list_->SetProgressState(hwnd, TBPF_NOPROGRESS); return;
            case TTaskbarState::Normal: list_->SetProgressState(hwnd, TBPF_NORMAL); break;
            case TTaskbarState::Paused: list_->SetProgressState(hwnd, TBPF_PAUSED); break;
            case TTaskbarState::Error: list_->SetProgressState(hwnd, TBPF_ERROR); break;
        }
        if (total > 0)
            list_->SetProgressValue(hwnd, static_cast<ULONGLONG>(done < 0 ? 0 : done), static_cast<ULONGLONG>(total));
    }

private:
    // Made when first needed: the taskbar may start after the window.
    bool Ready() {
        if (list_) return true;
        if (tried_) return false;
        tried_ = true;
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        initialized_ = SUCCEEDED(init);
        void* made = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &made)))
            return false;
        list_ = static_cast<ITaskbarList3*>(made);
        if (FAILED(list_->HrInit())) {
            list_->Release();
            list_ = nullptr;
        }
        return list_ != nullptr;
    }

    QWidget* window_;
    ITaskbarList3* list_ = nullptr;
    bool tried_ = false, initialized_ = false;
};

}  // namespace

std::unique_ptr<ITaskbarProgress> TaskbarProgress(QWidget* window) {
    return std::make_unique<TWindowsTaskbar>(window);
}

}  // namespace ost
