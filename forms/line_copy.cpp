/*
 * Turns selected row spans into clipboard text without blocking the event loop. start() reduces
 * the spans to sorted, separate ones within the row limit and arms a zero-interval single-shot
 * timer; each timeout runs step(), which appends rows until its time is used up and then rearms
 * the timer. The position and the text gathered so far stay in members between steps, and the
 * clipboard is written once, after the last row.
 */
#include "forms/line_copy.h"

#include "platform/error_report.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <algorithm>

namespace {

// Sorts the spans, joins those that overlap or touch, and keeps the first
// `limit` rows; returns whether rows were left out.
bool normalise(std::vector<LineCopy::Span>& spans, qint64 limit) {
    std::sort(spans.begin(), spans.end());
    std::vector<LineCopy::Span> joined;
    for (const LineCopy::Span& span : spans) {
        if (span.second < span.first)
            continue;
        // The + 1 joins spans that merely touch: 2-4 and 5-7 become 2-7.
        if (!joined.empty() && span.first <= joined.back().second + 1)
            joined.back().second = std::max(joined.back().second, span.second);
        else
            joined.push_back(span);
    }
    bool cut = false;
    qint64 left = limit;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        const qint64 rows = qint64(joined[i].second) - joined[i].first + 1;
        if (rows > left) {
            if (left == 0) {
                joined.resize(i);
            } else {
                // With a limit of 100, spans 0-79 and 200-299 leave 20 rows for the second, which
                // is cut to 200-219. Had the first used up all 100, the second would be dropped
                // whole above.
                joined[i].second = int(joined[i].first + left - 1);
                joined.resize(i + 1);
            }
            cut = true;
            break;
        }
        left -= rows;
    }
    spans = std::move(joined);
    return cut;
}

} // namespace

LineCopy::LineCopy(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &LineCopy::step);
}

void LineCopy::start(const QAbstractItemModel* model, std::vector<Span> spans) {
    cancel();
    if (model == nullptr)
        return;
    cut_ = normalise(spans, kMaxLines);
    if (spans.empty())
        return;
    model_ = model;
    spans_ = std::move(spans);
    span_ = 0;
    row_ = spans_.front().first;
    timer_.start();
}

void LineCopy::cancel() {
    timer_.stop();
    spans_.clear();
    text_ = QString();
}

void LineCopy::step() {
    // The model can be destroyed between two steps; the copy then ends with the clipboard
    // untouched and no finished().
    if (model_.isNull()) {
        cancel();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    constexpr int kRowsBetweenLooks = 64;
    for (int done = 0; span_ < spans_.size(); ++done) {
        // Reading the clock once per 64 rows keeps its cost low, and done > 0 makes every step
        // advance before it may yield.
        if (done > 0 && done % kRowsBetweenLooks == 0 && clock.hasExpired(kStepTime.count())) {
            timer_.start();
            return;
        }
        text_ += model_->index(row_, 0).data(Qt::DisplayRole).toString();
        text_ += QLatin1Char('\n');
        if (row_ == spans_[span_].second) {
            if (++span_ < spans_.size())
                row_ = spans_[span_].first;
        } else {
            ++row_;
        }
    }
    QGuiApplication::clipboard()->setText(text_);
    const bool cut = cut_;
    cancel();
    if (cut) {
        light::showNotice(
            QStringLiteral("Leikepöydälle kopioitiin vain %1 ensimmäistä valittua riviä.")
                .arg(QLocale(QLocale::Finnish).toString(kMaxLines)));
    }
    emit finished();
}
