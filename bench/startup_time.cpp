// Time from process start to the window's first frame, offscreen, over several runs.
// Usage: bench_startup_time <path to orvo-rozedoz> [runs [program arguments...]]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <orvo-rozedoz> [runs [program arguments...]]\n", argv[0]);
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    // The run count defaults to 9; an argument that atoi reads as zero, negative or non-numeric is
    // raised to 1, so at least one run is timed.
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 9;
    QStringList arguments; // e.g. --station FILE
    for (int i = 3; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QTemporaryDir home; // a fresh profile: no settings, no history, silent audio
    QFile asound(home.filePath(QStringLiteral(".asoundrc")));
    if (!asound.open(QIODevice::WriteOnly))
        return 1;
    // The .asoundrc in the fresh HOME points ALSA's default device at a null sink, so the
    // program's audio goes nowhere during the runs.
    asound.write("pcm.!default { type null }\n");
    asound.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVO_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));

    std::vector<double> times;
    // One extra run is made because the first is thrown away below.
    for (int i = 0; i < runs + 1; ++i) {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.start(program, arguments);
        process.waitForStarted();
        double ms = -1;
        // Standard output is polled in 50 ms steps for the "first frame" line; a process that
        // exits or stays silent for 30 s leaves ms at -1.
        while (process.state() != QProcess::NotRunning && timer.elapsed() < 30000) {
            process.waitForReadyRead(50);
            if (process.readAllStandardOutput().contains("first frame")) {
                // nsecsElapsed gives sub-millisecond resolution.
                ms = timer.nsecsElapsed() / 1e6;
                break;
            }
        }
        process.waitForFinished(30000);
        // A single failed run ends the whole bench with no summary.
        if (ms < 0) {
            std::fprintf(stderr, "run %d: no first frame\n", i);
            return 1;
        }
        if (i > 0) // the first run warms the disk cache
            times.push_back(ms);
    }
    // After sorting, index size/2 is the median; with the default 9 runs that is index 4, and with
    // an even count it is the upper of the two middle values.
    std::sort(times.begin(), times.end());
    std::printf("startup to first frame (offscreen): median %.1f ms, min %.1f ms, max %.1f ms over %d runs\n",
                times[times.size() / 2], times.front(), times.back(), runs);
    return 0;
}
