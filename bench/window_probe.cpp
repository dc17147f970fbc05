// window-probe: what the main window costs. Opens it at 1000 x 600 and prints one JSON line: the
// time from the process's start to the window's first painted frame, the resident memory once it is
// shown and has settled, and the CPU it uses while it sits idle for the given number of seconds.
// Run it with QT_QPA_PLATFORM=offscreen (or under Xvfb).
//   window-probe IDLE_SECONDS
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/native_downloader_app.h"

namespace {

// Milliseconds since the kernel started this process.
double ms_since_process_start()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {
    }
    const double started = std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started) * 1000.0;
}

double resident_mib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

double cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for the given time, as the program's own loop runs while nobody touches the
// window. (QTest::qWait would wake every 10 ms to look at its clock and count that as the window's.)
void run_event_loop_for(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

class FirstPaint : public QObject {
public:
    double at_ms = -1.0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && at_ms < 0) {
            at_ms = ms_since_process_start();  // the frame is being painted now
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int idle_seconds = argc > 1 ? std::stoi(argv[1]) : 10;
    QApplication application(argc, argv);
    try {
        bkf::ui::NativeDownloaderApp app;
        FirstPaint first_paint;
        app.root->installEventFilter(&first_paint);
        app.root->resize(1000, 600);
        app.root->show();
        if (!QTest::qWaitFor([&] { return first_paint.at_ms >= 0; }, 10000)) {
            std::cerr << "window-probe: the window was never painted\n";
            return 1;
        }
        run_event_loop_for(1000);  // start-up work (the runtime folder, the library) settles
        const double resident = resident_mib();
        const double cpu_before = cpu_seconds();
        run_event_loop_for(idle_seconds * 1000);
        const double idle_cpu = (cpu_seconds() - cpu_before) / idle_seconds * 100.0;
        std::cout << "{\"firstPaintMs\": " << first_paint.at_ms << ", \"residentMiB\": " << resident
                  << ", \"idleCpuPercent\": " << idle_cpu << "}\n";
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
