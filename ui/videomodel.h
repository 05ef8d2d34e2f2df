#pragma once
// Shows the headless video list in a view; the list stays the only owner of the rows.

#include <QAbstractTableModel>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>
#include <optional>

#include "media/videolist.h"

namespace ost {

class TVideoListModel : public QAbstractTableModel, public IVideoListObserver {
    Q_OBJECT
public:
    TVideoListModel(TVideoList& list, QObject* parent = nullptr);
    ~TVideoListModel() override;

    // Called with the row and the confirmed text of an in-place edit, before the row changes.
    std::function<void(int row, const std::string& text)> OnEdited;
    // The "Status" text of a file: what VirtualDub did with its jobs.
    std::function<QString(const std::string& path)> StatusOf;
    // How far a file's running job is, 0..100, where that is known: the Status cell's bar.
    std::function<std::optional<int>(const std::string& path)> PercentOf;
    static constexpr int kPercentRole = Qt::UserRole + 1;
    void StatusChanged() {
        if (list_.Count() > 0) emit dataChanged(index(0, 4), index(list_.Count() - 1, 4));
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void BeginInsertRows(int first, int last) override { beginInsertRows({}, first, last); }
    void EndInsertRows() override { endInsertRows(); }
    void BeginRemoveRows(int first, int last) override { beginRemoveRows({}, first, last); }
    void EndRemoveRows() override { endRemoveRows(); }
    void BeginReset() override { beginResetModel(); }
    void EndReset() override { endResetModel(); }
    void RowChanged(int row) override { emit dataChanged(index(row, 0), index(row, 4)); }
    void TotalsChanged() override { emit totalsChanged(); }

    const TVideoList& List() const { return list_; }

    // The codec bytes up to the first zero, one character per byte.
    // The AVI header's codec bytes; nothing for a file that is not an AVI, where those bytes are
    // noise (the Format column says what the file is).
    static QString CodecText(const VideoEntry& e) {
        if (e.formatText.compare(0, 3, "AVI") != 0) return {};
        return QString::fromLatin1(e.codecText.c_str());
    }

signals:
    void totalsChanged();

private:
    TVideoList& list_;
};

// The report-style view of the video list; it asks before its in-place editor opens and tells
// whether the editor is open.
// A column whose text ends in what matters least (a status's message): cut at its end.
class TEndElided : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
};

// The Status cell: its text cut at its end, over a bar of how far its running job is.
class TStatusCell : public TEndElided {
public:
    using TEndElided::TEndElided;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TListView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::edit;
    using QTreeView::QTreeView;
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // Commits and closes the editor open on the current row, if any.
    void FinishEditing();
    std::function<bool(int row)> OnEditing;

    // Shows `model`: Filename takes the width the others leave; Size, Codec and Format start at
    // their designed widths, grow to fit what the list holds, and the user may resize them.
    void UseModel(TVideoListModel* model);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        if (trigger != NoEditTriggers && OnEditing && index.isValid() && !OnEditing(index.row())) return false;
        return QTreeView::edit(index, trigger, event);
    }

private:
    void FitColumns(int first, int last);

    TVideoListModel* model_ = nullptr;
    QHash<QString, int> textWidths_;  // measured texts of the Codec and Format columns
};

}  // namespace ost
