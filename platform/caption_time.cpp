#include "platform/caption_time.h"

#include <QHash>
#include <QList>
#include <QTime>

namespace light {

namespace {

// One piece of a time format: a quoted literal, a run of one field letter,
// or a single other character.
struct Piece {
    QString text;
    bool quoted = false;
    bool isZone() const { return !quoted && text.startsWith(QLatin1Char('t')); }
    bool is(char c) const { return !quoted && text == QLatin1Char(c); }
    bool isGap() const {
        return is(' ') || is(',') || text == QChar(0x00a0) || text == QChar(0x202f);
    }
};

QList<Piece> splitFormat(const QString& format) {
    QList<Piece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'')) {
            // Up to the closing quote; '' inside stands for a quote.
            while (end < format.size()) {
                if (format[end] == QLatin1Char('\'')) {
                    if (end + 1 < format.size() && format[end + 1] == QLatin1Char('\''))
                        end += 2;
                    else {
                        ++end;
                        break;
                    }
                } else {
                    ++end;
                }
            }
            pieces.append({format.mid(i, end - i), true});
        } else {
            if (c.isLetter())
                while (end < format.size() && format[end] == c)
                    ++end;
            pieces.append({format.mid(i, end - i), false});
        }
        i = end;
    }
    return pieces;
}

// Drops each time zone field together with the brackets around it and the
// space or comma that set it apart from the time.
QString withoutZone(const QString& format) {
    QList<Piece> pieces = splitFormat(format);
    for (qsizetype z = 0; z < pieces.size();) {
        if (!pieces[z].isZone()) {
            ++z;
            continue;
        }
        qsizetype begin = z, end = z + 1;
        if (begin > 0 && end < pieces.size() &&
            ((pieces[begin - 1].is('(') && pieces[end].is(')')) ||
             (pieces[begin - 1].is('[') && pieces[end].is(']')))) {
            --begin;
            ++end;
        }
        const qsizetype before = begin;
        while (begin > 0 && pieces[begin - 1].isGap())
            --begin;
        if (begin == before || begin == 0)
            while (end < pieces.size() && pieces[end].isGap())
                ++end;
        pieces.remove(begin, end - begin);
        z = begin;
    }
    QString result;
    for (const Piece& piece : pieces)
        result += piece.text;
    return result;
}

} // namespace

QString captionTime(const TimeStamp& time, const QLocale& locale) {
    // The captions ask three times a tick; the format is worked out once for
    // each locale.
    static QHash<QString, QString> formats;
    const QString name = locale.name();
    auto format = formats.constFind(name);
    if (format == formats.constEnd())
        format = formats.insert(name, withoutZone(locale.timeFormat(QLocale::LongFormat)));
    return locale.toString(QTime(time.hour, time.minute, time.second), *format).trimmed();
}

} // namespace light
