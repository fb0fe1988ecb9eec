// Loading the day and night pictures from their files.
#pragma once

#include <QImage>
#include <QString>

namespace light {

// Reads the picture file afresh on every call (no cache, so a file replaced
// on disk shows at once). Throws FormError when it cannot be loaded.
QImage loadPicture(const QString& path);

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
