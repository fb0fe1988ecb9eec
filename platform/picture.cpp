#include "platform/picture.h"

#include "platform/error_report.h"

#include <QImageReader>

namespace light {

QImage loadPicture(const QString& path) {
    // QImageReader opens the file on every call; QPixmap::load() would go
    // through a cache that can hand back a picture rewritten within a second.
    QImageReader reader(path);
    QImage image;
    if (!reader.read(&image)) {
        throw FormError(QStringLiteral("Kuvaa \"%1\" ei voi ladata: %2")
                            .arg(path, reader.errorString())
                            .toStdString());
    }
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
