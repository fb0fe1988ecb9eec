// Pictures are read from their files on every load but decoded only when
// the file's bytes changed; a broken file throws, and the next good load
// works again.
#include "platform/error_report.h"
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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

class PictureFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("sun.bmp"));
    QByteArray sun = bytesOf(QStringLiteral(PICTURE_DIR "/sun.bmp"));
    QByteArray moon = bytesOf(QStringLiteral(PICTURE_DIR "/moon.bmp"));
    light::PictureFiles pictures;
};

TEST_F(PictureFilesTest, UnchangedBytesGiveTheSamePictureChangedOnesANewOne) {
    writeFile(path, sun);
    const QImage first = pictures.load(path);
    EXPECT_EQ(first.size(), QSize(30, 30));
    EXPECT_EQ(pictures.load(path).cacheKey(), first.cacheKey());

    writeFile(path, moon);
    const QImage second = pictures.load(path);
    EXPECT_NE(second.cacheKey(), first.cacheKey());
    EXPECT_NE(second, first);
}

TEST_F(PictureFilesTest, BrokenFilesThrowAndAGoodOneLoadsAgain) {
    writeFile(path, sun);
    const QImage good = pictures.load(path);
    for (const QByteArray& broken : {QByteArray(), sun.left(40), QByteArray("not a picture")}) {
        writeFile(path, broken);
        EXPECT_THROW(pictures.load(path), light::FormError) << broken.size() << " bytes";
    }
    QFile::remove(path);
    EXPECT_THROW(pictures.load(path), light::FormError);

    writeFile(path, sun);
    EXPECT_EQ(pictures.load(path), good);
}

} // namespace
