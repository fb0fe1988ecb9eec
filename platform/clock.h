// The clock: time of day with hundredths and today's date.
#pragma once

#include "log/stamps.h"

namespace light {

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeStamp timeOfDay() = 0;
    virtual DateStamp today() = 0;
};

// The system clock in local time.
class SystemClock : public Clock {
public:
    TimeStamp timeOfDay() override;
    DateStamp today() override;
};

} // namespace light
