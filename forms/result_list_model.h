// The lines of the search window's list, made when the view shows them.
//
// The model holds where a search's lines stand in the log, and their sorted
// order once there is one; a line's text is read from the log and formatted
// in data(), through the search's own descriptor. A line whose record can no
// longer be read (the log was cut short since) shows empty.
//
// The sorted property follows a list box's: turning it on sorts the present
// lines by their text ignoring case, turning it off keeps their order, and
// while it is on, lines set later go to their sorted place. The sorting
// itself is done elsewhere (it takes seconds for a year of the log): the
// model says when the lines present, or the next ones, want their sorted
// order, and takes that order when it comes.
#pragma once

#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/search.h"

#include <QAbstractListModel>
#include <memory>
#include <optional>

class ResultListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Removes every line; the next ones want sorting while the property is on.
    void clear();
    bool sorted() const { return sorted_; }
    // Turning it on asks for the present lines' sorted order, unless they
    // have it; turning it off changes no line.
    void setSorted(bool on);
    // The lines present (or the next ones) are to be shown in sorted order,
    // and are not yet.
    bool orderWanted() const { return orderWanted_; }
    // Shows a search's lines in file order.
    void setLines(std::shared_ptr<const light::SearchResult> found);
    // Shows them in the order a sort of them gave (empty for fewer than two).
    void setSortedLines(std::shared_ptr<const light::SearchResult> found, light::LineOrder order);
    // The sort asked for could not be done: the lines stay as they are and
    // the property goes off with them.
    void orderFailed();

    const std::shared_ptr<const light::SearchResult>& found() const { return found_; }
    // The text of a row; empty when its record can no longer be read.
    QString lineText(int row) const;

private:
    void show(std::shared_ptr<const light::SearchResult> found, light::LineOrder order,
              bool inOrder);

    std::shared_ptr<const light::SearchResult> found_;
    light::LineOrder order_;
    mutable std::optional<light::LineReader> reader_;
    int rows_ = 0;
    bool sorted_ = false;
    bool inOrder_ = false; // the lines shown are in sorted order
    bool orderWanted_ = false;
};
