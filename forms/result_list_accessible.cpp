/*
 * Bridges the list view to Qt's accessibility layer without building an object per line. Each line
 * interface is made in child(), registered with Qt and remembered by row number in rows_, while
 * made_ gives the order in which old ones are dropped. A line interface stores just the view and
 * its row number and works out its index on every call. The view drives the rest by signals:
 * replaced lines empty the cache, and selection changes become events.
 */
#include "forms/result_list_accessible.h"

#include "forms/result_list_view.h"

#include <QMetaObject>
#include <QWidget>
#include <QWindow>
#include <vector>

// This class is no QObject, so listener_ stands in as the context of both connections. Destroying
// it disconnects the lambdas, which hold a plain this.
ResultListAccessible::ResultListAccessible(ResultListView* view)
    : QAccessibleWidget(view, QAccessible::List), listener_(std::make_unique<QObject>()) {
    QObject::connect(view, &ResultListView::linesReplaced, listener_.get(),
                     [this] { releaseRows(); });
    QObject::connect(view, &ResultListView::selectionToAnnounce, listener_.get(),
                     [this](const QItemSelection& selected, const QItemSelection& deselected) {
                         sendSelection(selected, deselected);
                     });
}

// The line interfaces are registered with Qt and must be deleted through it. listener_ goes after
// this body, and a queued end of a pass that still waits goes with it.
ResultListAccessible::~ResultListAccessible() {
    releaseRows();
}

ResultListView* ResultListAccessible::view() const {
    return static_cast<ResultListView*>(widget());
}

QAccessible::State ResultListAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiSelectable = true;
    s.extSelectable = true;
    return s;
}

int ResultListAccessible::childCount() const {
    const QAbstractItemModel* model = view()->model();
    return model != nullptr ? model->rowCount(view()->rootIndex()) : 0;
}

QAccessibleInterface* ResultListAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    // Without a current line the row is -1, which matches no index that passed the check above.
    const bool current = index == view()->currentIndex().row();
    if (const auto known = rows_.find(index); known != rows_.end()) {
        QAccessibleInterface* row = QAccessible::accessibleInterface(known->id);
        // A cached line counts against the pass as well, so it can be refused although its
        // interface exists.
        if (row != nullptr)
            return handOut(*known, current) ? row : nullptr;
        rows_.erase(known); // deleted behind our back, as when Qt shuts down
    }
    Row made{0, 0};
    // Asked before anything is made, so a refused line costs no interface and pushes none out of
    // the cache.
    if (!handOut(made, current))
        return nullptr;
    if (rows_.size() >= kCachedRows)
        forgetOldest(view()->currentIndex().row());
    auto* row = new ResultRowAccessible(view(), index);
    made.id = QAccessible::registerAccessibleInterface(row);
    rows_.insert(index, made);
    made_.push_back(index);
    return row;
}

// A line already counted in this pass is free to ask for again. After 1024 different lines the
// next one is refused, but the current line still passes and raises the count to 1025.
bool ResultListAccessible::handOut(Row& row, bool current) const {
    if (row.pass == pass_)
        return true;
    if (!current && handedOutThisPass_ >= kCachedRows)
        return false;
    // The count rises for every new line, but only the first of a pass queues the reset, so one
    // reset is pending at a time.
    if (handedOutThisPass_++ == 0) {
        // The pass ends when the event loop runs again.
        QMetaObject::invokeMethod(
            listener_.get(),
            [this] {
                // The new number makes the pass stored in every Row out of date: those lines may
                // be dropped again, and count anew when next asked for.
                ++pass_;
                handedOutThisPass_ = 0;
            },
            Qt::QueuedConnection);
    }
    row.pass = pass_;
    return true;
}

// Never a line handed out in this pass, whose reference a reply being built
// may hold; with none to spare the cache grows by the current line.
void ResultListAccessible::forgetOldest(int current) const {
    // The number of looks is fixed at the start. Lines that must stay go to the back of made_, and
    // without this bound the loop would circle over them forever.
    for (std::size_t looked = 0, count = made_.size(); looked < count; ++looked) {
        const int row = made_.front();
        made_.pop_front();
        const auto known = rows_.find(row);
        if (known == rows_.end())
            continue; // released already
        if (row == current || known->pass == pass_) {
            made_.push_back(row);
            continue;
        }
        QAccessible::deleteAccessibleInterface(known->id);
        rows_.erase(known);
        return;
    }
}

// After a replacement a row number stands for another line, so no interface may outlive it. The
// pass count is left alone: a release in mid-pass grants no further lines.
void ResultListAccessible::releaseRows() const {
    for (const Row& row : std::as_const(rows_))
        QAccessible::deleteAccessibleInterface(row.id);
    rows_.clear();
    made_.clear();
}

// The row number is the child index, so nothing is searched. Interfaces of another kind or another
// view, and rows past the end, give -1.
int ResultListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* row = dynamic_cast<const ResultRowAccessible*>(child);
    return row != nullptr && row->view() == view() && row->isValid() ? row->row() : -1;
}

QAccessibleInterface* ResultListAccessible::childAt(int x, int y) const {
    const QWidget* viewport = view()->viewport();
    const QPoint point = viewport->mapFromGlobal(QPoint(x, y));
    // indexAt() looks only at the vertical position, so points beside the viewport or below it
    // have to be turned away here.
    if (!viewport->rect().contains(point))
        return nullptr;
    const QModelIndex index = view()->indexAt(point);
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* ResultListAccessible::focusChild() const {
    const QModelIndex current = view()->currentIndex();
    return current.isValid() ? child(current.row()) : nullptr;
}

// The two selections hold just what changed. The walk goes over the cached lines rather than the
// changed ones, which keeps its cost within the cache size.
void ResultListAccessible::sendSelection(const QItemSelection& selected,
                                         const QItemSelection& deselected) const {
    const QAbstractItemModel* model = view()->model();
    std::vector<std::pair<int, QAccessible::Event>> changes;
    const auto note = [&](int row) {
        const QModelIndex index = model->index(row, 0, view()->rootIndex());
        if (selected.contains(index))
            changes.emplace_back(row, QAccessible::SelectionAdd);
        else if (deselected.contains(index))
            changes.emplace_back(row, QAccessible::SelectionRemove);
    };
    for (auto known = rows_.cbegin(); known != rows_.cend(); ++known)
        note(known.key());
    const int current = view()->currentIndex().row();
    if (current >= 0 && !rows_.contains(current))
        note(current);
    // Sent after the walk: an event may make the current line's interface.
    for (const auto& [row, type] : changes) {
        QAccessibleEvent event(view(), type);
        event.setChild(row);
        QAccessible::updateAccessibility(&event);
    }
}

ResultRowAccessible::ResultRowAccessible(ResultListView* view, int row) : view_(view), row_(row) {}

QModelIndex ResultRowAccessible::index() const {
    if (view_.isNull() || view_->model() == nullptr)
        return {};
    // Looked up afresh each time, so a row number past the end of the present lines yields an
    // invalid index, and isValid() turns false.
    return view_->model()->index(row_, 0, view_->rootIndex());
}

bool ResultRowAccessible::isValid() const {
    return index().isValid();
}

QWindow* ResultRowAccessible::window() const {
    return view_.isNull() ? nullptr : view_->window()->windowHandle();
}

QAccessibleInterface* ResultRowAccessible::parent() const {
    return view_.isNull() ? nullptr : QAccessible::queryAccessibleInterface(view_.data());
}

QString ResultRowAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name)
        return {};
    return index().data(Qt::DisplayRole).toString();
}

QRect ResultRowAccessible::rect() const {
    const QModelIndex line = index();
    if (!line.isValid() || !view_->isVisible())
        return {};
    // Not clipped to the viewport: a line scrolled out of sight reports a place outside it, and
    // state() marks it offscreen.
    const QRect inViewport = view_->visualRect(line);
    return QRect(view_->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

QAccessible::State ResultRowAccessible::state() const {
    QAccessible::State s;
    const QModelIndex line = index();
    if (!line.isValid()) {
        s.invalid = true;
        return s;
    }
    s.selectable = true;
    s.focusable = true;
    s.selected = view_->selectionModel() != nullptr && view_->selectionModel()->isSelected(line);
    s.focused = view_->hasFocus() && view_->currentIndex() == line;
    if (!view_->viewport()->rect().intersects(view_->visualRect(line)))
        s.offscreen = true;
    return s;
}

// The cast matters: with two base classes, the action part may lie at another address than the
// object itself, and the caller gets an untyped pointer.
void* ResultRowAccessible::interface_cast(QAccessible::InterfaceType type) {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
}

QStringList ResultRowAccessible::actionNames() const {
    return {pressAction(), setFocusAction()};
}

void ResultRowAccessible::doAction(const QString& actionName) {
    const QModelIndex line = index();
    if (!line.isValid() || !view_->isEnabled())
        return;
    if (actionName == pressAction() || actionName == setFocusAction()) {
        // Focus comes first, because the view announces a new current line only while it has the
        // focus. Taking the focus may also make the first line current, which the next call then
        // overrides.
        view_->setFocus(Qt::OtherFocusReason);
        view_->setCurrentIndex(line); // selects it alone, as a click does
    }
}
