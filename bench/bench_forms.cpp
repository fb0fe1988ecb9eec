/*
 * Feeds the window benchmarks moving joystick readings and builds the four windows over them,
 * publishing each through its global until teardown. The memory and time readings stand apart and
 * keep no state, so callers take one before and one after and subtract.
 */
#include "bench_forms.h"

#include "forms/Joys.h"
#include "forms/Joys2.h"
#include "forms/Joys3.h"
#include "forms/Joys4.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace bench {

unsigned SweepingJoysticks::joyGetPos(unsigned id, light::JOYINFO* info) {
    // A saw tooth over the whole range, a few thousand a tick, the axes apart.
    ++step_;
    // Both ids advance the same step_: id 0 at step 1 gives 2749, then id 1 at step 2 gives 5498 +
    // 20000 = 25498. Overflow of the 32-bit product does no harm, as 65536 divides 2^32.
    info->wXpos = (step_ * 2749u + id * 20000u) % 65536u;
    info->wYpos = (step_ * 4099u + id * 40000u + 30000u) % 65536u;
    info->wZpos = 0;
    info->wButtons = 0;
    return light::JOYERR_NOERROR;
}

Windows::Windows(light::JoystickSource* joysticks, light::Clock* clock, const QString& logPath,
                 const QString& pictureDir) {
    MonitorServices services;
    services.joysticks = joysticks;
    services.clock = clock;
    services.logPath = logPath;
    services.pictureDir = pictureDir;
    form1 = std::make_unique<TForm1>(services);
    // Set before the next window is built, so later constructors can already reach this one.
    Form1 = form1.get();
    form2 = std::make_unique<TForm2>();
    Form2 = form2.get();
    form3 = std::make_unique<TForm3>(clock, logPath);
    Form3 = form3.get();
    form4 = std::make_unique<TForm4>();
    Form4 = form4.get();
    form1->show();
}

Windows::~Windows() {
    // This body runs before the members are destroyed, so the globals are null by the time the
    // windows go, form4 first.
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
}

QString pictureDir() {
    return QStringLiteral(HAVAKKO_PICTURE_DIR);
}

std::uint64_t residentBytes() {
    unsigned long long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The second field counts resident pages, not bytes; if it can't be read the result is 0.
        if (std::fscanf(f, "%llu %llu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

double now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace bench
