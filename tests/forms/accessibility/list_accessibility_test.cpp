// The search window's list as assistive technology sees it, asked in the
// process itself: its lines as list items, the bound on what one request
// makes, their release, and the events as the current line moves. Runs with
// Qt's accessibility bridge on (see tests/support/on_accessibility_bus.sh),
// since Qt hands out events only then.
#include "forms/Joys3.h"
#include "forms/accessibility.h"
#include "forms/result_list_accessible.h"
#include "forms/result_list_model.h"
#include "forms/result_list_view.h"
#include "log/search.h"
#include "support/fakes.h"
#include "support/listed_lines.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

std::vector<light::Hit> hits(int count) {
    std::vector<light::Hit> all(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        all[std::size_t(i)] =
            light::makeHit(logtest::date(1 + i % 28, 1, 2026),
                           logtest::sample(i % 4, 12, 0, 0, 0, std::uint16_t(i % 65536), 0));
    }
    return all;
}

// The events Qt hands out, with what their interface said at that moment.
struct Heard {
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
};
std::vector<Heard>& heard() {
    static std::vector<Heard> events;
    return events;
}
void listen(QAccessibleEvent* event) {
    QAccessibleInterface* target = event->accessibleInterface();
    heard().push_back({event->type(), target ? target->role() : QAccessible::NoRole,
                       target ? target->text(QAccessible::Name) : QString()});
}

bool heardFor(QAccessible::Event type, const QString& name) {
    for (const Heard& h : heard())
        if (h.type == type && h.role == QAccessible::ListItem && h.name == name)
            return true;
    return false;
}

} // namespace

class ListAccessibilityTest : public QObject {
    Q_OBJECT

    support::FakeClock clock{logtest::date(20, 12, 2026)};
    QTemporaryDir dir;
    std::unique_ptr<TForm3> form;

    ResultListView* view() const { return form->findChild<ResultListView*>("tulokset"); }
    QAccessibleInterface* list() const { return QAccessible::queryAccessibleInterface(view()); }
    ResultListAccessible* listCache() const { return dynamic_cast<ResultListAccessible*>(list()); }
    QString line(int row) const { return form->results()->lineText(row); }
    // Fills the list with count lines, from a log of their own.
    void showLines(int count) {
        const QString path = dir.filePath(QStringLiteral("lines-%1.dat").arg(count));
        form->results()->setLines(logtest::listed(path.toStdString(), hits(count)));
    }
    void showActive() {
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

private slots:
    void initTestCase() {
        installAccessibility();
        // The bridge switches on once it has found the accessibility bus.
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 20000);
        // From here on Qt hands its events to listen(), not to the bus.
        QAccessible::installUpdateHandler(listen);
    }

    void init() {
        form = std::make_unique<TForm3>(&clock, dir.filePath("light.dat"));
        heard().clear();
    }
    void cleanup() { form.reset(); }

    void linesAreListItemsNamedByTheirText() {
        showLines(1000);
        QAccessibleInterface* l = list();
        QCOMPARE(l->role(), QAccessible::List);
        QCOMPARE(l->text(QAccessible::Name), form->findChild<QLabel*>("Label9")->text());
        QCOMPARE(l->childCount(), 1000);
        for (int row : {0, 5, 999}) {
            QAccessibleInterface* item = l->child(row);
            QVERIFY(item);
            QCOMPARE(item->role(), QAccessible::ListItem);
            QCOMPARE(item->text(QAccessible::Name), line(row));
            QCOMPARE(l->indexOfChild(item), row);
            QCOMPARE(item->parent(), l);
            QCOMPARE(l->child(row), item); // made once
        }
        QCOMPARE(l->child(-1), nullptr);
        QCOMPARE(l->child(1000), nullptr);
        QVERIFY(!l->tableInterface()); // Qt's AT-SPI adaptor would crash on ours
    }

    // A row under a point, the focus, and what a row's action does.
    void pointsFocusAndActionsReachRows() {
        showLines(1000);
        showActive();
        view()->setFocus();
        QAccessibleInterface* l = list();
        const QRect third = view()->visualRect(form->results()->index(2, 0));
        const QPoint global = view()->viewport()->mapToGlobal(third.center());
        QCOMPARE(l->childAt(global.x(), global.y()), l->child(2));
        QCOMPARE(l->child(2)->rect().center(), global);

        QAccessibleInterface* item = l->child(7);
        QVERIFY(item->actionInterface());
        item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(view()->currentIndex().row(), 7);
        QCOMPARE(l->focusChild(), item);
        QVERIFY(item->state().selected);
        QVERIFY(item->state().focused);
        QVERIFY(!l->child(2)->state().selected);
    }

    // New lines and the end of the list release every line's interface.
    void linesAreReleasedWhenReplacedAndWithTheList() {
        showLines(100);
        const QAccessible::Id first = QAccessible::uniqueId(list()->child(3));
        QCOMPARE(listCache()->cachedRows(), 1);
        showLines(50);
        QCOMPARE(listCache()->cachedRows(), 0);
        QCOMPARE(QAccessible::accessibleInterface(first), nullptr);
        QCOMPARE(list()->child(3)->text(QAccessible::Name), line(3));

        const QAccessible::Id second = QAccessible::uniqueId(list()->child(4));
        form.reset();
        QCOMPARE(QAccessible::accessibleInterface(second), nullptr);
    }

    // A client asking for every child of a million lines, as AT-SPI's
    // GetChildren does in one request, twice: the count is all of them, at
    // most kCachedRows are handed out each time and every one of them still
    // lives when the request is answered; in the next request any line can
    // be had.
    void askingForEveryChildIsBounded() {
        constexpr int rows = 1'000'000;
        showLines(rows);
        QAccessibleInterface* l = list();
        QCOMPARE(l->childCount(), rows);
        for (int request = 0; request < 2; ++request) {
            std::vector<QAccessible::Id> answers;
            for (int i = 0; i < l->childCount(); ++i) {
                if (QAccessibleInterface* item = l->child(i))
                    answers.push_back(QAccessible::uniqueId(item));
            }
            QCOMPARE(int(answers.size()), ResultListAccessible::kCachedRows);
            for (QAccessible::Id id : answers)
                QVERIFY(QAccessible::accessibleInterface(id) != nullptr);
            QCOMPARE(listCache()->cachedRows(), ResultListAccessible::kCachedRows);
            QApplication::processEvents(); // the next request
        }
        QAccessibleInterface* last = l->child(rows - 1);
        QVERIFY(last);
        QCOMPARE(last->text(QAccessible::Name), line(rows - 1));
        QCOMPARE(listCache()->cachedRows(), ResultListAccessible::kCachedRows);
    }

    // Moving the current line announces it as the focus and as selected;
    // Ctrl+A on a million lines announces only what a client has seen.
    void theCurrentLineIsAnnounced() {
        showLines(1'000'000);
        showActive();
        view()->setFocus();
        QApplication::processEvents();
        // Focus in makes the first line current; it is the last focus heard,
        // after the list's own.
        const auto lastFocus = std::find_if(heard().rbegin(), heard().rend(), [](const Heard& h) {
            return h.type == QAccessible::Focus;
        });
        QVERIFY(lastFocus != heard().rend());
        QCOMPARE(lastFocus->role, QAccessible::ListItem);
        QCOMPARE(lastFocus->name, line(0));

        heard().clear();
        QTest::keyClick(view(), Qt::Key_Down);
        QVERIFY(heardFor(QAccessible::Focus, line(1)));
        QVERIFY(heardFor(QAccessible::SelectionAdd, line(1)));
        heard().clear();
        QTest::keyClick(view(), Qt::Key_Down);
        QVERIFY(heardFor(QAccessible::Focus, line(2)));
        QVERIFY(heardFor(QAccessible::SelectionAdd, line(2)));
        QVERIFY(heardFor(QAccessible::SelectionRemove, line(1)));

        heard().clear();
        QTest::keyClick(view(), Qt::Key_End);
        QVERIFY(heardFor(QAccessible::Focus, line(999'999)));

        heard().clear();
        QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(heardFor(QAccessible::SelectionAdd, line(1))); // seen before
        QVERIFY(heard().size() <= std::size_t(ResultListAccessible::kCachedRows) + 1);
    }
};

QTEST_MAIN(ListAccessibilityTest)
#include "list_accessibility_test.moc"
