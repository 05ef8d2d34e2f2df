#include "ui/filedrop.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace ost {

namespace {

bool HasLocalFiles(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) return false;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return true;
    return false;
}

}  // namespace

// Scroll areas (list views, list boxes) take drops on their viewport.
QWidget* TFileDrop::Target() const {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control_.data())) return area->viewport();
    return control_;
}

void TFileDrop::SetDropControl(QWidget* control) {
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
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!HasLocalFiles(drag->mimeData())) return false;
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!HasLocalFiles(drop->mimeData())) return false;
            Files.clear();
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile()) Files.push_back(url.toLocalFile().toLocal8Bit().toStdString());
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
