/*
 * Puts a TVideoList into a tree view: the list reports changes through the observer calls, the
 * model passes them on as Qt's row and reset signals, and the view refits its columns from those.
 * The model keeps no copy of a row, so data() reads the list and the status callbacks afresh
 * whenever it is asked. An edit goes the other way, from the view's editor through setData() into
 * the list. Columns 0 to 4 have fixed meanings that the model, the header and the view share.
 */
#include "ui/videomodel.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "qt/text.h"

namespace ost {

TVideoListModel::TVideoListModel(TVideoList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
    // The destructor takes this pointer back through the same reference, so the list must outlive
    // the model.
    list_.SetObserver(this);
}

TVideoListModel::~TVideoListModel() {
    list_.SetObserver(nullptr);
}

// A valid parent is a row, and rows have no children; without the 0 the tree view would find the
// whole list again under each one.
int TVideoListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.Count();
}

int TVideoListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant TVideoListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= list_.Count()) return {};
    const VideoEntry& e = list_.Entry(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
            case 0: return qt::Q(e.path);
            case 1: return qt::Q(e.sizeText);
            case 2: return CodecText(e);
            case 3: return QString::fromLatin1(e.formatText);
            case 4: return StatusOf ? StatusOf(e.path) : QString();
        }
    }
    if (role == Qt::ToolTipRole && index.column() == 0) return qt::Q(e.path);  // the whole path, however narrow
    if (role == Qt::ToolTipRole && index.column() == 4 && StatusOf) {
        const QString status = StatusOf(e.path);
        if (!status.isEmpty()) return status;  // an error's whole message, however narrow the column
    }
    // With no percent known this falls through to the empty value at the end, which
    // TStatusCell::paint takes as "no bar".
    if (role == kPercentRole && index.column() == 4 && PercentOf)
        if (const std::optional<int> percent = PercentOf(e.path)) return *percent;
    if (role == Qt::TextAlignmentRole && index.column() == 1)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void TStatusCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    TEndElided::paint(painter, option, index);
    const QVariant percent = index.data(TVideoListModel::kPercentRole);
    if (!percent.isValid()) return;
    // Over the text, light enough to read it through, in the cell's own colours.
    QRect bar = option.rect.adjusted(1, 1, -1, -1);
    // Multiplied before dividing, or whole-number division would give 0 below 100 percent. A cell
    // 152 wide leaves 150 inside its border, and 40 percent of that is 150 * 40 / 100 = 60.
    bar.setWidth(bar.width() * std::clamp(percent.toInt(), 0, 100) / 100);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    QColor color = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight);
    color.setAlpha(selected ? 60 : 80);
    painter->fillRect(bar, color);
}

QVariant TVideoListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        static const char* const titles[] = {"Filename", "Size", "Codec", "Format", "Status"};
        // The section is not checked against the array, so the titles must stay as many as
        // columnCount() says.
        return QString::fromLatin1(titles[section]);
    }
    if (role == Qt::TextAlignmentRole && section == 1) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TVideoListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0) f |= Qt::ItemIsEditable;
    return f;
}

bool TVideoListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0) return false;
    const std::string text = qt::S(value.toString());
    // The handler runs first, so it can still read the old path from the list at this row.
    if (OnEdited) OnEdited(index.row(), text);
    list_.SetEntryPath(index.row(), text);
    return true;
}

void TListView::FinishEditing() {
    if (!IsEditing()) return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        // The commit sends the text through setData() and must come before the close, which gives
        // the editor up.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TListView::UseModel(TVideoListModel* model) {
    model_ = model;
    // The header gets its sections from the model's columns, so the widths and resize modes below
    // can only be set after this.
    setModel(model);
    QHeaderView* header = this->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 4; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, column == 4 ? 150 : 70);
    }
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { FitColumns(first, last); });
    // An emptied list gives a last row of -1, so the loops in FitColumns do nothing and the widths
    // stay.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { FitColumns(0, model_->List().Count() - 1); });
}

// Starts from the present widths and takes only larger ones, so a column never shrinks here, and
// rows outside first..last need not be measured again.
void TListView::FitColumns(int first, int last) {
    QHeaderView* header = this->header();
    const TVideoList& list = model_->List();
    const QFontMetrics metrics(font());
    // Cell margins and the focus frame, as the view draws them.
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    int size = header->sectionSize(1), codec = header->sectionSize(2), format = header->sectionSize(3);
    // The longest size text is the widest (the faces of a window draw digits at one width), and
    // each codec text is measured once.
    int longest = -1;
    for (int row = first; row <= last; ++row)
        if (longest < 0 || list.Entry(row).sizeText.size() > list.Entry(longest).sizeText.size()) longest = row;
    if (longest >= 0) size = std::max(size, metrics.horizontalAdvance(qt::Q(list.Entry(longest).sizeText)) + padding);
    auto widthOf = [&](const QString& text) {
        // The stored width already includes the padding.
        auto known = textWidths_.find(text);
        if (known == textWidths_.end()) known = textWidths_.insert(text, metrics.horizontalAdvance(text) + padding);
        return *known;
    };
    // Neighbouring rows often share their texts; comparing with the row before spares building a
    // QString and looking it up.
    const VideoEntry* previous = nullptr;
    for (int row = first; row <= last; ++row) {
        const VideoEntry& e = list.Entry(row);
        if (previous == nullptr || e.codecText != previous->codecText)
            codec = std::max(codec, widthOf(TVideoListModel::CodecText(e)));
        if (previous == nullptr || e.formatText != previous->formatText)
            format = std::max(format, widthOf(QString::fromLatin1(e.formatText)));
        previous = &e;
    }
    if (size != header->sectionSize(1)) header->resizeSection(1, size);
    if (codec != header->sectionSize(2)) header->resizeSection(2, codec);
    if (format != header->sectionSize(3)) header->resizeSection(3, format);
}

}  // namespace ost
