// Qt's own texts in Finnish whatever the locale (the test runs in the C
// locale): the context menu of a field offers "Kopioi", not "Copy".
#include "platform/qt_translation.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <memory>

class QtTranslationTest : public QObject {
    Q_OBJECT

    static QStringList menuTexts() {
        QLineEdit field(QStringLiteral("12"));
        field.selectAll();
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            // "&Kopioi\tCtrl+C" as the menu shows it: "Kopioi".
            texts << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        }
        return texts;
    }

private slots:
    void fieldMenuReadsFinnish() {
        QVERIFY2(menuTexts().contains(QStringLiteral("Copy")), qPrintable(menuTexts().join(',')));
        QVERIFY(light::installQtFinnish());
        const QStringList texts = menuTexts();
        QVERIFY2(texts.contains(QStringLiteral("Kopioi")), qPrintable(texts.join(',')));
        QVERIFY2(!texts.contains(QStringLiteral("Copy")), qPrintable(texts.join(',')));
    }
};

QTEST_MAIN(QtTranslationTest)
#include "qt_translation_test.moc"
