#include "forms/result_list_model.h"

#include "log/result_line.h"

#include <algorithm>
#include <utility>

// The view asks for an index of every row when it lays the list out: no
// virtual calls here.
QModelIndex ResultListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || row >= rows_ || column != 0 || parent.isValid())
        return {};
    return createIndex(row, column);
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    // A list: only the invisible root has rows.
    return parent.isValid() ? 0 : rows_;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_)
        return {};
    if (role == Qt::DisplayRole)
        return lineText(index.row());
    return {};
}

QString ResultListModel::lineText(int row) const {
    if (row < 0 || row >= rows_)
        return {};
    const auto r = static_cast<std::uint64_t>(row);
    const std::optional<light::Hit> hit = reader_->hit(order_.empty() ? r : order_[r]);
    if (!hit)
        return {};
    char line[light::kMaxLineLength + 1];
    const std::size_t length = light::formatLine(*hit, line);
    // A line holds only digits, spaces and punctuation.
    return QString::fromLatin1(line, static_cast<qsizetype>(length));
}

void ResultListModel::show(std::shared_ptr<const light::SearchResult> found, light::LineOrder order,
                           bool inOrder) {
    beginResetModel();
    reader_.reset();
    order_ = std::move(order);
    found_ = std::move(found);
    // A list holds no more lines than a view can count.
    rows_ =
        found_
            ? static_cast<int>(std::min<std::uint64_t>(found_->hits.size(), light::kMaxListedLines))
            : 0;
    if (found_)
        reader_.emplace(found_->log.fd(), found_->hits);
    // No lines yet are not in order: lines that come want sorting.
    inOrder_ = found_ && (inOrder || rows_ < 2);
    if (inOrder_)
        orderWanted_ = false;
    endResetModel();
}

void ResultListModel::clear() {
    // The memory and the descriptor go back at once: a result can hold
    // millions of lines.
    show(nullptr, {}, false);
    orderWanted_ = sorted_;
}

void ResultListModel::setLines(std::shared_ptr<const light::SearchResult> found) {
    show(std::move(found), {}, false);
}

void ResultListModel::setSortedLines(std::shared_ptr<const light::SearchResult> found,
                                     light::LineOrder order) {
    show(std::move(found), std::move(order), true);
}

void ResultListModel::setSorted(bool on) {
    sorted_ = on;
    if (on && !inOrder_)
        orderWanted_ = true;
}

void ResultListModel::orderFailed() {
    orderWanted_ = false;
    sorted_ = false;
}
