#include "forms/result_list_model.h"

#include <utility>

// The view asks for an index of every row when it lays the list out: no
// virtual calls here.
QModelIndex ResultListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || std::size_t(row) >= hits_.size() || column != 0 || parent.isValid())
        return {};
    return createIndex(row, column);
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    // A list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return lineText(index.row());
    return {};
}

QString ResultListModel::lineText(int row) const {
    char line[light::kMaxLineLength + 1];
    const std::size_t length = light::formatLine(hits_[static_cast<std::size_t>(row)], line);
    // A line holds only digits, spaces and punctuation.
    return QString::fromLatin1(line, static_cast<qsizetype>(length));
}

void ResultListModel::clear() {
    beginResetModel();
    // Give the memory back: a result can hold millions of lines.
    hits_.clear();
    endResetModel();
}

void ResultListModel::setHits(light::HitBuffer hits) {
    if (sorted_)
        light::sortByLineText(hits);
    beginResetModel();
    hits_ = std::move(hits);
    endResetModel();
}

void ResultListModel::setSorted(bool on) {
    if (on == sorted_)
        return;
    sorted_ = on;
    if (!on)
        return; // the present order stays
    beginResetModel();
    light::sortByLineText(hits_);
    endResetModel();
}
