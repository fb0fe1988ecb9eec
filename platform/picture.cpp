#include "platform/picture.h"

#include "log/file_io.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace light {

namespace {

QString reasonForErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("tiedostoa ei ole");
    case EACCES:
    case EPERM:
        return QStringLiteral("ei lukuoikeutta");
    case EISDIR:
        return QStringLiteral("on hakemisto");
    default:
        return QStringLiteral("ei voi lukea (virhe %1)").arg(error);
    }
}

// The whole file, read through its own descriptor so that the reason of a
// failure is the system's own; false with *whyNot set when it cannot be read.
bool readFile(const QString& path, QByteArray* bytes, QString* whyNot) {
    // Non-blocking, so that a FIFO put in a picture's place cannot hang the
    // tick; it is refused below like any file that is not a regular one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *whyNot = reasonForErrno(errno);
        return false;
    }
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0;
    if (!ok) {
        *whyNot = reasonForErrno(errno);
    } else if (S_ISDIR(status.st_mode)) {
        *whyNot = reasonForErrno(EISDIR);
        ok = false;
    } else if (!S_ISREG(status.st_mode)) {
        *whyNot = QStringLiteral("ei ole tavallinen tiedosto");
        ok = false;
    }
    bytes->clear();
    char block[4096];
    while (ok) {
        const light::BytesRead got = light::readOn(fd, block, sizeof block);
        bytes->append(block, static_cast<qsizetype>(got.count));
        if (got.failed()) {
            *whyNot = reasonForErrno(got.error);
            ok = false;
        } else if (got.count < sizeof block) {
            break; // the end of the file
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

QImage PictureFiles::load(const QString& path, QString* whyNot) {
    // Read every time; QPixmap::load() would go through a cache that can hand
    // back a picture rewritten within the same second.
    QByteArray bytes;
    if (!readFile(path, &bytes, whyNot))
        return {};

    Decoded& known = files_[path];
    if (!known.image.isNull() && bytes == known.bytes)
        return known.image;

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image)) {
        *whyNot = QStringLiteral("ei ole kuva");
        return {};
    }
    known = Decoded{std::move(bytes), image};
    return image;
}

DayNightPictures::DayNightPictures(QString sunPath, QImage sunStandIn, QString moonPath,
                                   QImage moonStandIn)
    : pictures_{{std::move(sunPath), std::move(sunStandIn), false, {}, {}},
                {std::move(moonPath), std::move(moonStandIn), false, {}, {}}} {}

void DayNightPictures::beginTick() {
    inTick_ = true;
    for (Picture& picture : pictures_)
        picture.read = false;
}

QImage DayNightPictures::picture(bool night) {
    return load(pictures_[night ? 1 : 0]);
}

QImage DayNightPictures::load(Picture& picture) {
    // One read a tick, where the four channels used to read two files four
    // times: bench-tick's median_us over 14 alternating runs went from 43.4
    // to 34.9 us (BM_Tick) and from 79.9 to 69.7 us (BM_TickAndPaint).
    if (!picture.read) {
        picture.loaded = files_.load(picture.path, &picture.reason);
        picture.read = inTick_;
    }
    picture.failing = picture.loaded.isNull();
    if (picture.failing) {
        if (!episode_)
            episode_ = reportDue_ = true;
        return picture.standIn;
    }
    if (episode_ && !pictures_[0].failing && !pictures_[1].failing)
        episode_ = false;
    return picture.loaded;
}

QString DayNightPictures::takeReport() {
    QString text;
    if (reportDue_) {
        reportDue_ = false;
        text = report();
    }
    inTick_ = false;
    for (Picture& picture : pictures_)
        picture.read = false;
    return text;
}

QString DayNightPictures::report() {
    // Both files, so that one report names every broken one; in a tick, each
    // as this tick read it, and the one no channel asked for is read here.
    QStringList lines;
    for (Picture& picture : pictures_) {
        load(picture);
        if (picture.failing) {
            lines << QStringLiteral("%1: %2").arg(QFileInfo(picture.path).absoluteFilePath(),
                                                  picture.reason);
        }
    }
    if (lines.isEmpty())
        return {}; // mended meanwhile
    return (lines.size() == 1 ? QStringLiteral("Kuvaa ei voi ladata:\n")
                              : QStringLiteral("Kuvia ei voi ladata:\n")) +
           lines.join(QLatin1Char('\n'));
}

} // namespace light
