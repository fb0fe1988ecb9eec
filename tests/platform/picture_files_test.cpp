// Pictures are read from their files on every load, or once a tick, but
// decoded only when the file's bytes changed; a file that cannot be loaded
// says why in Finnish, and the failures of one tick make one message.
#include "platform/picture.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

const QByteArray kSun = bytesOf(QStringLiteral(PICTURE_DIR "/sun.bmp"));
const QByteArray kMoon = bytesOf(QStringLiteral(PICTURE_DIR "/moon.bmp"));

class PictureFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("sun.bmp"));
    light::PictureFiles pictures;
    QString why;
};

TEST_F(PictureFilesTest, UnchangedBytesGiveTheSamePictureChangedOnesANewOne) {
    writeFile(path, kSun);
    const QImage first = pictures.load(path, &why);
    EXPECT_EQ(first.size(), QSize(30, 30));
    EXPECT_EQ(pictures.load(path, &why).cacheKey(), first.cacheKey());

    writeFile(path, kMoon);
    const QImage second = pictures.load(path, &why);
    EXPECT_NE(second.cacheKey(), first.cacheKey());
    EXPECT_NE(second, first);
}

struct Broken {
    const char* name;
    std::function<void(const QString& path)> make;
    const char* reason;
    bool needsNonRoot = false;
};

class BrokenPictureTest : public PictureFilesTest, public ::testing::WithParamInterface<Broken> {};

// Each broken file gives a null image and its reason; the same path with a
// good picture loads again.
TEST_P(BrokenPictureTest, SaysWhyAndLoadsAgainWhenMended) {
    if (GetParam().needsNonRoot && geteuid() == 0)
        GTEST_SKIP() << "root may read any file";
    GetParam().make(path);
    EXPECT_TRUE(pictures.load(path, &why).isNull());
    EXPECT_EQ(why, QString::fromUtf8(GetParam().reason));

    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(path);
    QDir(dir.path()).rmdir(QStringLiteral("sun.bmp"));
    writeFile(path, kSun);
    EXPECT_EQ(pictures.load(path, &why).size(), QSize(30, 30));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenPictureTest,
    ::testing::Values(
        Broken{"missing", [](const QString&) {}, "tiedostoa ei ole"},
        Broken{"empty", [](const QString& p) { writeFile(p, {}); }, "ei ole kuva"},
        Broken{"cut_short", [](const QString& p) { writeFile(p, kSun.left(40)); }, "ei ole kuva"},
        Broken{"text", [](const QString& p) { writeFile(p, "not a picture"); }, "ei ole kuva"},
        Broken{"directory", [](const QString& p) { QDir().mkdir(p); }, "on hakemisto"},
        // Opened without waiting for a writer, so the tick cannot hang on it.
        Broken{"fifo", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); },
               "ei ole tavallinen tiedosto"},
        Broken{"unreadable",
               [](const QString& p) {
                   writeFile(p, kSun);
                   QFile::setPermissions(p, QFile::WriteOwner);
               },
               "ei lukuoikeutta", true}),
    support::caseName);

// Built-in stand-ins the tests can tell apart from the files' pictures.
QImage standIn(Qt::GlobalColor colour) {
    QImage image(30, 30, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class DayNightPicturesTest : public PictureFilesTest {
protected:
    QString sunPath = dir.filePath(QStringLiteral("sun.bmp"));
    QString moonPath = dir.filePath(QStringLiteral("moon.bmp"));
    QImage sunStandIn = standIn(Qt::yellow);
    QImage moonStandIn = standIn(Qt::darkBlue);
    light::DayNightPictures pictures{sunPath, sunStandIn, moonPath, moonStandIn};

    void mend() {
        writeFile(sunPath, kSun);
        writeFile(moonPath, kMoon);
    }
};

// Both files missing, found one tick apart as the channels come: one report
// naming both, the stand-ins meanwhile, and no more reports until the episode
// has ended.
TEST_F(DayNightPicturesTest, OneReportPerEpisodeNamingEveryBrokenFile) {
    EXPECT_EQ(pictures.picture(false), sunStandIn);
    EXPECT_EQ(pictures.takeReport(), QStringLiteral("Kuvia ei voi ladata:\n%1: tiedostoa ei ole\n"
                                                    "%2: tiedostoa ei ole")
                                         .arg(sunPath, moonPath));
    EXPECT_EQ(pictures.picture(true), moonStandIn);
    EXPECT_EQ(pictures.picture(false), sunStandIn);
    EXPECT_EQ(pictures.takeReport(), QString());

    // The sun mended: the moon is still failing, so the episode goes on.
    writeFile(sunPath, kSun);
    EXPECT_EQ(pictures.picture(false).size(), QSize(30, 30));
    EXPECT_NE(pictures.picture(false), sunStandIn);
    QFile::remove(sunPath);
    EXPECT_EQ(pictures.picture(false), sunStandIn);
    EXPECT_EQ(pictures.takeReport(), QString());

    // Both loaded again end it; the next failure begins a new one.
    mend();
    pictures.picture(false);
    pictures.picture(true);
    writeFile(moonPath, "kuu on juustoa");
    EXPECT_EQ(pictures.picture(true), moonStandIn);
    EXPECT_EQ(pictures.takeReport(),
              QStringLiteral("Kuvaa ei voi ladata:\n%1: ei ole kuva").arg(moonPath));
}

// In a tick each file is read by its first ask only: the four channels get
// that read's picture though the file changed between them, and the next
// tick reads the new one.
TEST_F(DayNightPicturesTest, ATickReadsEachFileOnce) {
    mend();
    pictures.beginTick();
    const QImage sun = pictures.picture(false);
    writeFile(sunPath, kMoon);
    for (int channel = 1; channel < 4; ++channel)
        EXPECT_EQ(pictures.picture(false).cacheKey(), sun.cacheKey());
    EXPECT_EQ(pictures.takeReport(), QString());

    pictures.beginTick();
    const QImage moon = pictures.picture(true);
    EXPECT_NE(moon, sun);
    EXPECT_EQ(pictures.picture(false), moon);
}

// A file that breaks or mends within a tick counts as the tick first read
// it, for the pictures shown and the report alike.
TEST_F(DayNightPicturesTest, AFileChangedWithinATickCountsAsFirstRead) {
    const QString sunReport =
        QStringLiteral("Kuvaa ei voi ladata:\n%1: tiedostoa ei ole").arg(sunPath);
    mend();
    pictures.beginTick();
    const QImage sun = pictures.picture(false);
    QFile::remove(sunPath);
    EXPECT_EQ(pictures.picture(false), sun);
    EXPECT_EQ(pictures.takeReport(), QString());

    pictures.beginTick();
    EXPECT_EQ(pictures.picture(false), sunStandIn);
    writeFile(sunPath, kSun);
    EXPECT_EQ(pictures.picture(false), sunStandIn);
    EXPECT_EQ(pictures.takeReport(), sunReport);

    // Loaded again at the next tick, which ends the episode.
    pictures.beginTick();
    EXPECT_EQ(pictures.picture(false), sun);
    EXPECT_EQ(pictures.takeReport(), QString());
    QFile::remove(sunPath);
    pictures.beginTick();
    EXPECT_EQ(pictures.picture(false), sunStandIn);
    EXPECT_EQ(pictures.takeReport(), sunReport);
}

TEST_F(DayNightPicturesTest, ReportNamesTheFullPath) {
    mend();
    light::DayNightPictures relative{QStringLiteral("no-such-sun.bmp"), sunStandIn, moonPath,
                                     moonStandIn};
    EXPECT_EQ(relative.picture(false), sunStandIn);
    EXPECT_EQ(relative.takeReport(),
              QStringLiteral("Kuvaa ei voi ladata:\n%1: tiedostoa ei ole")
                  .arg(QDir::current().absoluteFilePath(QStringLiteral("no-such-sun.bmp"))));
}

} // namespace
