// Copies lines of a list to the clipboard as text, one line each, each ended
// by a line break.
//
// Millions of lines can be selected, and a line's text may cost a read of
// the log, so the text is made on the user-interface thread in steps of at
// most kStepTime, with the event loop (and the sampling tick) running in
// between. At most kMaxLines lines go in, the first ones; beyond them the
// clipboard gets those and one message says so (kMaxLines lines of 61
// characters are 12 MB of text; copying them took 45 ms in 4 steps here).
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <utility>
#include <vector>

class LineCopy : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 100'000;
    static constexpr std::chrono::milliseconds kStepTime{10};

    // Rows first to last, both included.
    using Span = std::pair<int, int>;

    explicit LineCopy(QObject* parent = nullptr);

    // Starts copying the display text of the rows in the spans, top to
    // bottom, each row once however the spans overlap. A copy under way is
    // dropped for the new one.
    void start(const QAbstractItemModel* model, std::vector<Span> spans);
    // Drops a copy under way; the clipboard keeps what it held.
    void cancel();
    bool running() const { return timer_.isActive(); }

signals:
    // The clipboard holds the copied text.
    void finished();

private:
    void step();

    QPointer<const QAbstractItemModel> model_;
    std::vector<Span> spans_; // sorted, not overlapping, at most kMaxLines rows
    std::size_t span_ = 0;    // the span being copied
    int row_ = 0;             // the next row of it
    bool cut_ = false;        // more rows were selected than are copied
    QString text_;
    QTimer timer_;
};
