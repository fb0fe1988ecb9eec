// What assistive technology sees of the search window's list: a list whose
// children are its lines, named by their text.
//
// A list can hold millions of lines. A line's interface is made only when a
// client asks for it, and at most kCachedRows live at a time (the oldest go
// first, never the current line's nor one handed out in this pass of the
// event loop); all go when the lines are replaced and when the list goes.
// Qt asks on the user-interface thread, so what one request makes is bounded
// too: one pass of the event loop hands out at most kCachedRows lines. A
// client asking for all children of a million-line list (Qt would make them
// all: 9 s and 211 MiB in a test) gets the full count, the first kCachedRows
// lines it asks for, and empty references for the rest; asking for any line
// by its index afterwards works. The current line is always answered.
//
// What such a request still costs is Qt's own: its AT-SPI adaptor spends
// about 1.7 us of the user-interface thread on each child it reports, made
// or not, so all children of a million lines hold that thread some 1.7 s
// (4 to 5 s until the client has its reply), against 9 s before.
//
// Kept out on purpose: no table interface (Qt's AT-SPI adaptor would then ask
// the lines for a table-cell interface without checking, and crash), and no
// reorder events for the list (Qt's adaptor sends one D-Bus signal per child).
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelection>
#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>
#include <utility>

class ResultListView;

class ResultListAccessible : public QAccessibleWidget {
public:
    static constexpr int kCachedRows = 1024;

    explicit ResultListAccessible(ResultListView* view);
    ~ResultListAccessible() override;

    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    // The current line.
    QAccessibleInterface* focusChild() const override;

    // The line interfaces alive now.
    int cachedRows() const { return int(rows_.size()); }

private:
    struct Row {
        QAccessible::Id id;
        quint64 pass; // the last pass that handed it out
    };

    ResultListView* view() const;
    void releaseRows() const;
    // Counts a line handed out in this pass; false when the pass has handed
    // out all it may.
    bool handOut(Row& row, bool current) const;
    void forgetOldest(int current) const;
    // Tells which lines were selected or deselected (only those a client has
    // seen, and the current one: Ctrl+A selects millions).
    void sendSelection(const QItemSelection& selected, const QItemSelection& deselected) const;

    // Row number to its interface, and the rows in the order they were made.
    mutable QHash<int, Row> rows_;
    mutable std::deque<int> made_;
    mutable quint64 pass_ = 1;
    mutable int handedOutThisPass_ = 0;
    // Hears the view's signals and the end of a pass for as long as this
    // interface lives.
    std::unique_ptr<QObject> listener_;
};

// One line of the list. It holds no QObject: the list owns it.
class ResultRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ResultRowAccessible(ResultListView* view, int row);

    int row() const { return row_; }
    const ResultListView* view() const { return view_; }

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // Pressing a line, or giving it the focus, does what a click on it does.
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QModelIndex index() const;

    QPointer<ResultListView> view_;
    int row_;
};
