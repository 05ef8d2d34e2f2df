#include "ui/videomodel.h"

#include "ui/text.h"

namespace ost {

TVideoListModel::TVideoListModel(TVideoList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
    list_.SetObserver(this);
}

TVideoListModel::~TVideoListModel() {
    list_.SetObserver(nullptr);
}

int TVideoListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.Count();
}

int TVideoListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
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
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == 1)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TVideoListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        static const char* const titles[] = {"Filename", "Size", "Codec", "Format"};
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
    if (OnEdited) OnEdited(index.row(), text);
    list_.SetEntryPath(index.row(), text);
    return true;
}

}  // namespace ost
