/*
 * Serves CsvRows::put off its fast path: caches the text of a new minute, or writes date and time
 * separately where that text cannot serve.
 */
#include "tool/csv_row.h"

#include "log/calendar.h"

namespace light::tool {

namespace {

using namespace light::digits;

// "YYYY-MM-DD" of a real date.
char* putDate(char* p, const light::Hit& hit) {
    storeWord(p, fourDigits(static_cast<std::uint32_t>(hit.year)));
    p[4] = '-';
    putPair(p + 5, hit.month);
    p[7] = '-';
    putPair(p + 8, hit.day);
    return p + 10;
}

} // namespace

void CsvRows::newMinute(const light::Hit& hit, std::uint64_t key) {
    key_ = key;
    usual_ = light::isRealDate(hit.date()) && hit.hour < 24 && hit.minute < 60;
    // key_ is already set, so later rows of this minute skip the check and go straight to
    // putUnusualDateTime.
    if (!usual_)
        return;
    // Fills 17 characters, 10 + 1 + 6; put stores the seconds from offset 17.
    char* p = putDate(minute_, hit);
    *p++ = ',';
    putPair(p, hit.hour);
    p[2] = ':';
    putPair(p + 3, hit.minute);
    p[5] = ':';
}

char* CsvRows::putUnusualDateTime(char* p, const light::Hit& hit) {
    // Judged apart from the time: a real date with hour 24 gives "2024-05-01,,".
    if (light::isRealDate(hit.date()))
        p = putDate(p, hit);
    else
        ++emptyFields_;
    *p++ = ',';
    if (light::isRealTime(hit.time())) {
        putPair(p, hit.hour);
        p[2] = ':';
        putPair(p + 3, hit.minute);
        p[5] = ':';
        putPair(p + 6, hit.second);
        p[8] = '.';
        putPair(p + 9, hit.hundredths);
        p += 11;
    } else {
        ++emptyFields_;
    }
    *p++ = ',';
    return p;
}

} // namespace light::tool
