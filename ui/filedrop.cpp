/*
 * Turns drops of files on one control into a callback. Setting the control or the enabled flag
 * reapplies the event filter, which accepts drags offering a URI list and, on the drop, fills the
 * public fields before calling the handler.
 */
#include "ui/filedrop.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "common/urilist.h"

namespace ost {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// Decided from the offered formats alone: reading the data would fetch and parse every name on
// each mouse move of the drag.
bool OffersFiles(const QMimeData* mime) {
    return mime != nullptr && mime->hasFormat(kUriList);
}

}  // namespace

// Scroll areas (list views, list boxes) take drops on their viewport.
QWidget* TFileDrop::Target() const {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control_.data())) return area->viewport();
    return control_;
}

void TFileDrop::SetDropControl(QWidget* control) {
    // Must run before the control changes, since Target() works from the current one.
    if (QWidget* old = Target()) old->removeEventFilter(this);
    control_ = control;
    Apply();
}

void TFileDrop::SetEnableDrop(bool enable) {
    enabled_ = enable;
    Apply();
}

void TFileDrop::Apply() {
    QWidget* target = Target();
    // No control is set, or it has been destroyed and the QPointer cleared itself.
    if (target == nullptr) return;
    target->setAcceptDrops(enabled_);
    target->removeEventFilter(this);
    if (enabled_) target->installEventFilter(this);
}

bool TFileDrop::eventFilter(QObject* watched, QEvent* event) {
    if (!enabled_ || watched != Target()) return false;
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!OffersFiles(drag->mimeData())) return false;
            // Forces a copy, so the source is not told that its files were moved.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!OffersFiles(drop->mimeData())) return false;
            UriList = drop->mimeData()->data(kUriList).toStdString();
            // With ReadPaths off the count below is 0 even for a full list, so handlers must then
            // go by UriList.
            Files = ReadPaths ? LocalPathsOfUriList(UriList) : std::vector<std::string>();
            FileCount = static_cast<int>(Files.size());
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            if (OnDrop) OnDrop();
            return true;
        }
        default: return false;
    }
}

}  // namespace ost
