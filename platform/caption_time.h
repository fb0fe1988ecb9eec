// The time of day as the window captions show it.
#pragma once

#include "log/stamps.h"

#include <QLocale>
#include <QString>

namespace light {

// The time in the locale's long time format, to the second, without a time zone.
QString captionTime(const TimeStamp& time, const QLocale& locale = QLocale());

} // namespace light
