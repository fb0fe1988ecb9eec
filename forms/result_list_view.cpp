/*
 * Shows a one-column list whose rows all have the same height, so positions are computed and
 * nothing is stored per row. The vertical scroll bar counts rows, not pixels: its value is the
 * first row shown, and painting, hit testing and selection all derive from it. Line widths are
 * measured just for rows on screen, and the horizontal range grows as wider ones appear. Layout is
 * delayed after a reset or a row change, so code that needs the new ranges runs it first. Whenever
 * row numbers may come to mean other lines, linesReplaced stops a running copy and tells the
 * accessibility side.
 */
#include "forms/result_list_view.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <vector>

ResultListView::ResultListView(QWidget* parent) : QAbstractItemView(parent) {
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    // A line too long for the view is cut at its edge, not shortened with an ellipsis.
    setTextElideMode(Qt::ElideNone);
    // A copy reads its lines by row number over several steps, so it would mix old and new lines
    // if it went on after a replacement.
    connect(this, &ResultListView::linesReplaced, &copy_, &LineCopy::cancel);
}

// A layout change can reorder lines without a reset, so it has to count as a replacement too. The
// old model is disconnected first, or its later changes would still be reported here.
void ResultListView::setModel(QAbstractItemModel* model) {
    if (this->model() != nullptr)
        disconnect(this->model(), &QAbstractItemModel::layoutChanged, this,
                   &ResultListView::linesReplaced);
    QAbstractItemView::setModel(model); // resets the view
    if (model != nullptr)
        connect(model, &QAbstractItemModel::layoutChanged, this, &ResultListView::linesReplaced);
}

void ResultListView::reset() {
    QAbstractItemView::reset();
    // Must precede the delayed layout: updateGeometries() keeps a view at the end if it finds it
    // there, and would otherwise carry the end position of the old lines over to the new ones.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    emit linesReplaced();
}

// Passes on ranges, not single rows, so selecting millions of lines costs little here. The ranges
// may be unordered, and LineCopy sorts that out. With nothing selected, the current line is
// copied.
void ResultListView::copySelection() {
    std::vector<LineCopy::Span> spans;
    if (selectionModel() != nullptr) {
        for (const QItemSelectionRange& range : selectionModel()->selection()) {
            if (range.parent() == rootIndex())
                spans.emplace_back(range.top(), range.bottom());
        }
    }
    if (spans.empty() && currentIndex().isValid())
        spans.emplace_back(currentIndex().row(), currentIndex().row());
    copy_.start(model(), std::move(spans));
}

void ResultListView::keyPressEvent(QKeyEvent* event) {
    // Handled before the base class, whose own copy key puts just the current item's text on the
    // clipboard.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void ResultListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    // While focusInEvent() runs, the line is left to the announcement queued there; otherwise it
    // would be announced twice, the first time ahead of the list itself.
    if (hasFocus() && !focusing_)
        announceCurrent();
}

void ResultListView::selectionChanged(const QItemSelection& selected,
                                      const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    // Without an active client no interface is made and no signal sent, which spares ordinary use
    // the cost.
    if (!QAccessible::isActive())
        return;
    QAccessible::queryAccessibleInterface(this); // made, it hears the signal
    emit selectionToAnnounce(selected, deselected);
}

void ResultListView::announceCurrent() {
    const QModelIndex current = currentIndex();
    if (!QAccessible::isActive() || !current.isValid())
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    // The child index is the row number, as ResultListAccessible::child() expects it.
    event.setChild(current.row());
    QAccessible::updateAccessibility(&event);
}

void ResultListView::focusInEvent(QFocusEvent* event) {
    focusing_ = true;
    QAbstractItemView::focusInEvent(event); // may make the first line current
    focusing_ = false;
    // Qt announces the list itself as the focus after this handler; the
    // current line follows it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again because the focus may have moved on before the queued call runs.
            if (hasFocus())
                announceCurrent();
        },
        Qt::QueuedConnection);
}

int ResultListView::rowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int ResultListView::firstRow() const {
    return verticalScrollBar()->value();
}

int ResultListView::wholeRowsShown() const {
    // Rows that fit completely: 95 pixels at a row height of 20 give 4. Never below 1, so that
    // paging still moves in a tiny viewport.
    return std::max(1, viewport()->height() / kRowHeight);
}

// Plain division would round -1 to row offset 0. With a row height of 20, y = -1 and y = -20 both
// give -1, and y = -21 gives -2. The result can lie before the first row or after the last, so
// callers must check or clamp it.
int ResultListView::rowAtY(int y) const {
    // Rounds down for points above the viewport too.
    const qint64 offset = y >= 0 ? y / kRowHeight : -((kRowHeight - 1 - qint64(y)) / kRowHeight);
    return int(std::clamp<qint64>(firstRow() + offset, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

int ResultListView::rowTop(int row) const {
    // Rows far off screen stay far off screen instead of wrapping around.
    const qint64 top = (qint64(row) - firstRow()) * kRowHeight;
    // Half the int range, which leaves room to add a height to the result without overflow.
    return int(std::clamp<qint64>(top, -(qint64(1) << 30), qint64(1) << 30));
}

int ResultListView::rowWidth() const {
    // At least as wide as the viewport, so a short line's rectangle still reaches the right edge.
    return std::max(contentWidth_, viewport()->width());
}

QRect ResultListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    return QRect(-horizontalOffset(), rowTop(index.row()), rowWidth(), kRowHeight);
}

void ResultListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid())
        return;
    // Scroll within the range of the present lines, laid out if a reset has
    // not been yet.
    executeDelayedItemsLayout();
    const int row = index.row();
    const int shown = wholeRowsShown();
    int first = firstRow();
    switch (hint) {
    case PositionAtTop:
        first = row;
        break;
    case PositionAtBottom:
        first = row - shown + 1;
        break;
    case PositionAtCenter:
        first = row - shown / 2;
        break;
    // Moves as little as possible. With first = 10 and 5 rows shown, row 12 changes nothing, row 7
    // gives first = 7, and row 15 gives first = 11.
    case EnsureVisible:
        if (row < first)
            first = row;
        else if (row >= first + shown)
            first = row - shown + 1;
        break;
    }
    // The scroll bar limits the value to its range, so a negative first, as when centring row 0,
    // becomes 0.
    verticalScrollBar()->setValue(first);
}

// The horizontal position plays no part: a point beside a line's text still hits the line. Above
// the viewport or below the last line there is no index.
QModelIndex ResultListView::indexAt(const QPoint& point) const {
    if (!model() || point.y() < 0)
        return {};
    const int row = rowAtY(point.y());
    if (row >= rowCount())
        return {};
    return model()->index(row, 0, rootIndex());
}

// Typing letters does not move the current line. The base class would search the model's texts,
// and here each text may cost a read of the log.
void ResultListView::keyboardSearch(const QString&) {}

// Works out the target in 64 bits and clamps it at the end, so no case checks its own limits: page
// up from row 3 with 5 rows shown gives -2, which becomes row 0. Without a current line, any key
// leads to the first row.
QModelIndex ResultListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    qint64 row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= wholeRowsShown();
        break;
    case MovePageDown:
        row += wholeRowsShown();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        return current;
    }
    return model()->index(int(std::clamp<qint64>(row, 0, rows - 1)), 0, rootIndex());
}

int ResultListView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int ResultListView::verticalOffset() const {
    // Pixels above the viewport; a long list can exceed the int range, and the value then stays at
    // its maximum.
    return int(std::min<qint64>(qint64(firstRow()) * kRowHeight, std::numeric_limits<int>::max()));
}

bool ResultListView::isIndexHidden(const QModelIndex&) const {
    return false;
}

void ResultListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const int rows = rowCount();
    if (rows == 0 || !selectionModel())
        return;
    // A drag upwards or to the left gives a rectangle with negative size, and normalizing puts top
    // above bottom. Ends beyond the list are then pulled to the first or last line, and the whole
    // stretch is selected as one range.
    const QRect area = rect.normalized();
    const int top = std::clamp(rowAtY(area.top()), 0, rows - 1);
    const int bottom = std::clamp(rowAtY(area.bottom()), 0, rows - 1);
    selectionModel()->select(
        QItemSelection(model()->index(top, 0, rootIndex()), model()->index(bottom, 0, rootIndex())),
        command);
}

QRegion ResultListView::visualRegionForSelection(const QItemSelection& selection) const {
    const int first = firstRow();
    // Includes the row cut off at the bottom edge: 95 pixels at a row height of 20 show rows first
    // to first + 4.
    const int last = first + viewport()->height() / kRowHeight;
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex())
            continue;
        // Each range is cut to the rows on screen and added as one rectangle, so a selection of
        // millions of lines costs no more than a short one.
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top <= bottom)
            region += QRect(0, rowTop(top), viewport()->width(), (bottom - top + 1) * kRowHeight);
    }
    return region;
}

void ResultListView::paintEvent(QPaintEvent* event) {
    // Paint the layout a reset asked for, not the one before it.
    executeDelayedItemsLayout();
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    if (!isEnabled())
        base.palette.setCurrentColorGroup(QPalette::Disabled);
    else if (!isActiveWindow())
        base.palette.setCurrentColorGroup(QPalette::Inactive);

    const int rows = rowCount();
    if (rows == 0)
        return;
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    // Just the rows the exposed area touches are painted, since each one painted may need its text
    // read from the log.
    const int from = std::max(0, rowAtY(dirty.top()));
    const int to = std::min(rows - 1, rowAtY(dirty.bottom()));
    const QModelIndex current = currentIndex();
    const QItemSelectionModel* selection = selectionModel();
    for (int row = from; row <= to; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem option = base;
        option.rect = QRect(-horizontalOffset(), rowTop(row), rowWidth(), kRowHeight);
        if (selection && selection->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (hasFocus() && index == current)
            option.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

// Measures the rows on screen, the partly visible one included, and reports whether the width
// grew. The width does not shrink here, which keeps the horizontal range steady while scrolling;
// updateGeometries() starts it again from 0.
bool ResultListView::widenToShownRows() {
    const int rows = rowCount();
    const int last = std::min(rows - 1, firstRow() + wholeRowsShown());
    int widest = contentWidth_;
    for (int row = firstRow(); row <= last; ++row)
        widest = std::max(widest, sizeHintForIndex(model()->index(row, 0, rootIndex())).width());
    const bool grew = widest > contentWidth_;
    contentWidth_ = widest;
    return grew;
}

void ResultListView::updateHorizontalRange() {
    const int width = viewport()->width();
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
    horizontalScrollBar()->setPageStep(width);
    // In pixels: a content width of 520 in a viewport of 400 gives 0 to 120. Lines that fit give
    // an empty range.
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth_ - width));
}

void ResultListView::updateGeometries() {
    const int rows = rowCount();
    const int shown = wholeRowsShown();
    // A view at the end stays at the end when fewer rows fit, as when the
    // horizontal scroll bar comes in below wider lines.
    QScrollBar* bar = verticalScrollBar();
    // Read before the range changes. Say 100 rows with 10 shown stand at 90, the maximum; when
    // only 9 fit, the maximum becomes 91 and the view follows. A maximum of 0 does not count as
    // the end, or a list that fitted entirely would jump to its end once it grew.
    const bool atEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
    bar->setSingleStep(1);
    bar->setPageStep(shown);
    bar->setRange(0, std::max(0, rows - shown));
    if (atEnd)
        bar->setValue(bar->maximum());

    // Measured after the vertical position is settled, since that decides which rows are on
    // screen.
    contentWidth_ = 0;
    widenToShownRows();
    updateHorizontalRange();

    QAbstractItemView::updateGeometries();
}

// The vertical difference is in rows, not pixels, so it serves only to tell that other rows came
// into view. The whole viewport is repainted instead of shifted.
void ResultListView::scrollContentsBy(int, int dy) {
    // Lines further down may be longer than the ones measured so far.
    if (dy != 0 && widenToShownRows())
        updateHorizontalRange();
    viewport()->update();
}

// The model here only resets, but a view must follow any model: the scroll
// range is laid out anew after rows come or go.
void ResultListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    // Row numbers after the insertion point shift, so even lines that stay count as replaced.
    QAbstractItemView::rowsInserted(parent, start, end);
    scheduleDelayedItemsLayout();
    emit linesReplaced();
}

void ResultListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The rows are still in the model at this point. The layout has to be delayed, because one run
    // now would count them in the scroll range.
    scheduleDelayedItemsLayout();
    emit linesReplaced();
}
