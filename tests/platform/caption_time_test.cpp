/*
 * Checks the caption text built from a time stamp and a locale: it follows the locale's long time
 * format, keeps the seconds and drops the zone. A table gives exact texts for chosen locales, and
 * a sweep over the locales Qt knows checks looser properties. Both rely on the local zone being
 * UTC, which the shared fixture sets before a suite's first test.
 */
#include "platform/caption_time.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTime>

#include <cstdlib>
#include <ctime>

namespace {

// Half a second past 48, so a caption that rounded would show 49.
const light::TimeStamp evening{.minute = 47, .hour = 21, .hundredths = 50, .second = 48};

// The zone field would show the local zone's name; make it a known one.
class CaptionTimeTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

struct LocaleCase {
    const char* name;
    const char* locale;
    const char* caption;
};

class CaptionTimeLocaleTest : public CaptionTimeTest,
                              public testing::WithParamInterface<LocaleCase> {};

TEST_P(CaptionTimeLocaleTest, LongFormatToTheSecondWithoutZone) {
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    // toStdString gives UTF-8, so the Burmese digits and the Bulgarian suffix are compared byte
    // for byte with the table's literals.
    EXPECT_EQ(light::captionTime(evening, locale).toStdString(), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(Locales, CaptionTimeLocaleTest,
                         testing::Values(LocaleCase{"C", "C", "21:47:48"},
                                         LocaleCase{"English_US", "en_US", "9:47:48 PM"},
                                         LocaleCase{"Finnish", "fi_FI", "21.47.48"},
                                         LocaleCase{"German", "de_DE", "21:47:48"},
                                         LocaleCase{"zone_in_brackets", "ca_ES", "21:47:48"},
                                         LocaleCase{"zone_after_comma", "be_BY", "21:47:48"},
                                         LocaleCase{"zone_first", "my_MM", "၂၁:၄၇:၄၈"},
                                         LocaleCase{"literal_before_zone", "bg_BG", "21:47:48 ч."}),
                         support::caseName);

TEST_F(CaptionTimeTest, MidnightAndLastSecond) {
    const QLocale finnish(QStringLiteral("fi_FI"));
    EXPECT_EQ(light::captionTime({}, finnish), QStringLiteral("0.00.00"));
    // The 99 hundredths must not carry over into the next second, which would be midnight.
    EXPECT_EQ(
        light::captionTime({.minute = 59, .hour = 23, .hundredths = 99, .second = 59}, finnish),
        QStringLiteral("23.59.59"));
}

// Every long format Qt knows: the seconds stay, the zone goes, and nothing of
// its setting (brackets, commas, spaces) is left at the edges.
TEST_F(CaptionTimeTest, EveryLocaleKeepsTheSecondsAndDropsTheZone) {
    QSet<QString> formats;
    const auto locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale& locale : locales) {
        // A format shared by several locales is checked once, with the digits of the first locale
        // that has it.
        if (formats.contains(locale.timeFormat(QLocale::LongFormat)))
            continue;
        formats.insert(locale.timeFormat(QLocale::LongFormat));
        const QString caption = light::captionTime(evening, locale);
        // Written in the locale's own digits, since a search for an ASCII 48 would fail for a
        // locale such as my_MM.
        const QString seconds = locale.toString(QTime(21, 47, 48), QStringLiteral("ss"));
        SCOPED_TRACE(locale.name().toStdString() + " " +
                     locale.timeFormat(QLocale::LongFormat).toStdString() + " -> " +
                     caption.toStdString());
        EXPECT_TRUE(caption.contains(seconds));
        EXPECT_FALSE(caption.contains(QStringLiteral("UTC")));
        EXPECT_FALSE(caption.contains(QStringLiteral("()")));
        EXPECT_FALSE(caption.contains(QStringLiteral("[]")));
        EXPECT_FALSE(caption.contains(QStringLiteral("  ")));
        // An empty caption has to end the test here, because back() and front() need at least one
        // character.
        ASSERT_FALSE(caption.isEmpty());
        EXPECT_FALSE(caption.back().isSpace() || caption.back() == QLatin1Char(','));
        EXPECT_FALSE(caption.front().isSpace() || caption.front() == QLatin1Char(','));
    }
    // Without this, an empty or tiny list of locales would let the test pass with next to nothing
    // checked.
    EXPECT_GT(formats.size(), 10);
}

} // namespace
