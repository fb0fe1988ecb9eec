// The search window's list: one column of rows of one fixed height.
//
// Because every row is as high as the next, finding a row, painting and
// scrolling cost only the rows on screen, however many the model holds; the
// view keeps nothing per row. The vertical scroll bar counts rows.
//
// Not a QListView with uniform item sizes: that lays out every row before it
// first shows them. From the model set to the first paint of 10,264,956 lines
// (offscreen, Release build, 15 cores at a load of 3 to 5): this view 2 to
// 4 ms, QListView with setUniformItemSizes(true) 853 to 874 ms, in three
// rounds each.
//
// It behaves like a list: new lines show from the top; a click selects a
// line, Shift+click, Shift+arrows and Ctrl+A extend the selection, Ctrl+C
// copies the selected lines (see LineCopy). Assistive technology sees it
// through ResultListAccessible, and hears when the current line moves and
// when lines are selected: the view tells the list's interface only through
// its signals, so that the view needs nothing of it.
#pragma once

#include "forms/line_copy.h"

#include <QAbstractItemView>

class ResultListView : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 13;

    explicit ResultListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // Does nothing: typing would otherwise search millions of lines.
    void keyboardSearch(const QString& search) override;

    const LineCopy& lineCopy() const { return copy_; }

public slots:
    // A new set of lines shows from its top.
    void reset() override;
    // Copies the selected lines, top to bottom, or the current line when none
    // is selected, to the clipboard.
    void copySelection();

signals:
    // The lines may have changed place or text: the model was set or reset,
    // rows came or went, or its layout changed.
    void linesReplaced();
    // Lines were selected or deselected while assistive technology listens;
    // the list's interface exists by then and tells the lines it has shown.
    void selectionToAnnounce(const QItemSelection& selected, const QItemSelection& deselected);

protected slots:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    // Tells assistive technology, when it listens, that the current line is the focus.
    void announceCurrent();
    int rowCount() const;
    int firstRow() const;
    int wholeRowsShown() const;
    int rowAtY(int y) const; // may lie outside the model's rows
    int rowTop(int row) const;
    int rowWidth() const;
    // Makes the rows as wide as the widest line on screen; returns whether
    // they grew.
    bool widenToShownRows();
    void updateHorizontalRange();

    int contentWidth_ = 0;  // the widest line shown since the last layout
    bool focusing_ = false; // inside focusInEvent
    LineCopy copy_;
};
