// Loading the day and night pictures from their files, and reporting the
// files that cannot be loaded.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

namespace light {

// Reads picture files afresh on every load, so that a file replaced on disk
// shows at once, and decodes a file only when its bytes differ from the ones
// read last time: the main window loads its pictures four times a second.
class PictureFiles {
public:
    // The picture in the file at path. The same QImage (same cacheKey()) comes
    // back for as long as the file's bytes stay the same. A file that cannot
    // be read or holds no picture gives a null image, and *whyNot says why in
    // Finnish ("tiedostoa ei ole", "ei lukuoikeutta", "ei ole kuva", ...).
    QImage load(const QString& path, QString* whyNot);

private:
    struct Decoded {
        QByteArray bytes;
        QImage image;
    };
    QHash<QString, Decoded> files_;
};

// The day and night pictures: read from their files, with a built-in
// stand-in for a file that cannot be loaded, so that day and night stay
// right, and one report for each failure episode.
//
// Within a tick, from beginTick() to takeReport(), each file is read at most
// once: the first ask reads it and later asks take that result, so that the
// four channels cost one read of each file and all see the same picture.
// Outside a tick every ask reads its file.
//
// An episode begins when a picture fails while none is failing, and ends when
// every picture found failing in it has loaded again. Its report, made when it
// begins, names every picture file that cannot be loaded then, each with its
// full path and reason; pictures that fail later in the same episode add no
// report.
class DayNightPictures {
public:
    DayNightPictures(QString sunPath, QImage sunStandIn, QString moonPath, QImage moonStandIn);

    // Begins a tick: the next ask of each picture reads its file again.
    void beginTick();
    // The picture for night or for day: the file's, or its stand-in.
    QImage picture(bool night);
    // The report of the episode that began since the last call, or an empty
    // text; it ends the tick. Call it once a tick, after its pictures.
    QString takeReport();

private:
    struct Picture {
        QString path;
        QImage standIn;
        bool failing = false;
        QString reason;
        QImage loaded;     // the file's picture as last read, null when failing
        bool read = false; // read in this tick
    };
    QImage load(Picture& picture);
    QString report();

    PictureFiles files_;
    Picture pictures_[2]; // day, night
    bool inTick_ = false;
    bool episode_ = false;
    bool reportDue_ = false;
};

} // namespace light
