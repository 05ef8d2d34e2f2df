#include "ui/desktopsignals.h"

namespace ost {

namespace {

// Only Windows' taskbar shows a program's progress on its button.
class TNoTaskbar : public ITaskbarProgress {
public:
    void Show(TTaskbarState, int, int) override {}
};

}  // namespace

std::unique_ptr<ITaskbarProgress> TaskbarProgress(QWidget*) {
    return std::make_unique<TNoTaskbar>();
}

}  // namespace ost
