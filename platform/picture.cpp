#include "platform/picture.h"

#include "platform/error_report.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace light {

namespace {

[[noreturn]] void cannotLoad(const QString& path, const QString& why) {
    throw FormError(QStringLiteral("Kuvaa \"%1\" ei voi ladata: %2").arg(path, why).toStdString());
}

} // namespace

QImage PictureFiles::load(const QString& path) {
    // Read through QFile every time; QPixmap::load() would go through a cache
    // that can hand back a picture rewritten within the same second.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        cannotLoad(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        cannotLoad(path, file.errorString());

    Decoded& known = files_[path];
    if (!known.image.isNull() && bytes == known.bytes)
        return known.image;

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image))
        cannotLoad(path, reader.errorString());
    known = Decoded{std::move(bytes), image};
    return image;
}

bool FailureGate::failed(const QString& path) {
    if (reported_.contains(path)) {
        return false;
    }
    reported_.append(path);
    return true;
}

void FailureGate::succeeded(const QString& path) {
    if (!reported_.isEmpty()) {
        reported_.removeAll(path);
    }
}

} // namespace light
