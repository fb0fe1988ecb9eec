// The lines of the search window's list, made when the view shows them.
//
// Each line is held as its 16-byte hit; its text is formatted in data(). The
// sorted property follows a list box's: turning it on sorts the present lines
// by their text ignoring case, turning it off keeps their order, and while it
// is on, lines set later go to their sorted place.
#pragma once

#include "log/search.h"

#include <QAbstractListModel>

class ResultListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void clear();
    // Replaces the lines (sorted first while the sorted property is on).
    void setHits(light::HitBuffer hits);
    bool sorted() const { return sorted_; }
    void setSorted(bool on);

    QString lineText(int row) const;
    const light::HitBuffer& hits() const { return hits_; }

private:
    light::HitBuffer hits_;
    bool sorted_ = false;
};
