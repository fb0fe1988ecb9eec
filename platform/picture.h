// Loading the day and night pictures from their files.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

namespace light {

// Reads picture files afresh on every load, so that a file replaced on disk
// shows at once, and decodes a file only when its bytes differ from the ones
// read last time: the main window loads four pictures four times a second.
class PictureFiles {
public:
    // The picture in the file at path. The same QImage (same cacheKey()) comes
    // back for as long as the file's bytes stay the same. Throws FormError
    // when the file cannot be read or holds no picture.
    QImage load(const QString& path);

private:
    struct Decoded {
        QByteArray bytes;
        QImage image;
    };
    QHash<QString, Decoded> files_;
};

// Tells whether a failing load should be reported: a file's failure is
// reported once, and again only after a load of it has succeeded in between.
class FailureGate {
public:
    // Returns true when this failure is to be reported.
    bool failed(const QString& path);
    void succeeded(const QString& path);

private:
    QStringList reported_;
};

} // namespace light
