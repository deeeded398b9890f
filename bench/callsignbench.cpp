// callsignbench: the callsign table's figures.
//   - time to read a callsign file of 100,000 stations into an empty table
//     (target: under 0.5 s), best of a few runs;
//   - time the window's thread spends putting a table read on a worker in
//     place of one as large, and the time to free the replaced one;
//   - time to annotate 10,000 calls of two addresses each against it.
// Usage: callsignbench [--entries N] [--calls N]
#include "callsigns/CallsignsClass.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString callsign(int i)
{
    return QStringLiteral("S%1").arg(i, 6, 36, QLatin1Char('0')).toUpper();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int entries = 100000;
    int calls = 10000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--entries") == 0)
            entries = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--calls") == 0)
            calls = std::atoi(argv[i + 1]);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stations.txt"));
    {
        QByteArray text = "CALLSIGN_FILE\tbench\r\n";
        for (int i = 0; i < entries; ++i)
            text += callsign(i).toLatin1() + "\tCoast Guard Station " + QByteArray::number(i) +
                    "\tHF net 3 \xC3\xA9t\xC3\xA9\tSelcall " + QByteArray::number(i % 997) + "\r\n";
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("file: %d entries, %.1f MB\n", entries, double(text.size()) / 1e6);
    }

    double best = 1e9;
    CallsignsClass table;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        table.ClearCallsigns();
        const CallsignReadReport report = table.ReadFromFile(path);
        best = std::min(best, secondsSince(start));
        if (!report.ok || report.keyCount != entries + 1) {
            std::fprintf(stderr, "read failed: %s\n", qPrintable(report.summaryLine()));
            return 1;
        }
    }
    std::printf("load %d entries: %.3f s (best of 5; target under 0.5 s)\n", entries, best);

    // What the window's thread does with a table read on the worker: swap
    // it in. The table it replaces is freed on a worker.
    {
        CallsignsClass fresh;
        fresh.ClearCallsigns();
        fresh.ReadFromFile(path);
        auto start = Clock::now();
        table.swapTable(fresh);
        const double swap = secondsSince(start);
        start = Clock::now();
        fresh = CallsignsClass();
        std::printf("put a loaded table in place: %.3f ms on the window's thread; freeing the one it "
                    "replaced (%d entries) on a worker: %.1f ms\n",
                    swap * 1e3, entries, secondsSince(start) * 1e3);
    }

    QStringList messages;
    for (int i = 0; i < calls; ++i) {
        // Every third address is unknown, as in real traffic.
        const QString to = i % 3 == 2 ? QStringLiteral("NOPE%1").arg(i) : callsign((i * 7919) % entries);
        messages << QStringLiteral("TO ") + to + QStringLiteral(" | TIS ") +
                        callsign((i * 104729) % entries).toLower();
    }
    qsizetype length = 0;
    const auto start = Clock::now();
    for (const QString &m : messages)
        length += table.DescribeCallsigns(m, 2, 0).size();
    const double annotate = secondsSince(start);
    std::printf("annotate %d calls: %.3f s (%.2f us per call; %lld characters out)\n", calls, annotate,
                annotate * 1e6 / calls, static_cast<long long>(length));
    return 0;
}
