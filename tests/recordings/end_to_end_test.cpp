// Recordings chosen from the File menu, decoded by the real library and
// driven by the main window's poll, from the file to the pane and the log.

#include "recordings/WavRecording.h"
#include "wav_fixture.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QThread>

#include <functional>

using namespace recfixture;

namespace {

class RecordingEndToEnd : public WindowTest {
protected:
    // A recording made by the generator; `words` as it takes them ("TO SAM", "/" between transmissions).
    QString generate(const QString &name, const QStringList &words, const QStringList &options = {})
    {
        const QString out = path(name);
        generateRecording(out, words, options);
        return out;
    }

    Window1 &openWithLog()
    {
        Window1 &w = open(VANTREL_TEST_LIB_DIR "/libvantreldsp.so", 2);
        application->prefsParseAleWordsOnly = true;
        application->prefsDisplayDecodingFileText = true;
        dialogs->savePath = log();
        w._FileStartLogging_Action();
        w.TabPanel1->setValue(0);
        return w;
    }
    QString log() const { return files.filePath(QStringLiteral("decodes.txt")); }

    // Runs the 250 ms poll (faster) until `done` or the time is up.
    bool pollUntil(Window1 &w, const std::function<bool()> &done, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            w.Timer1_Action(w.Timer1);
            QCoreApplication::processEvents();
            if (done())
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    static bool idle(const Window1 &w) { return w.fileDecodeFiles.isEmpty() && w.stillDecodingState == 0; }

    static QString text(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The line that ends in `what` (a call such as "TO SAM | TIS JOE", or
    // "ALE Word: TO SAM"): its date and time, invalid when there is none.
    static QDateTime lineTime(const QString &pane, const QString &what, qsizetype *at = nullptr)
    {
        const QRegularExpression line(
            QStringLiteral(R"(^\[01 [^\]]*?(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) \d*\] %1$)")
                .arg(QRegularExpression::escape(what)),
            QRegularExpression::MultilineOption);
        const auto m = line.match(pane);
        if (!m.hasMatch())
            return {};
        if (at)
            *at = m.capturedStart();
        QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        t.setTimeSpec(Qt::UTC);
        return t;
    }
    static QDateTime utc(int y, int mo, int d, int h, int mi, int s)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    }
};

TEST_F(RecordingEndToEnd, TwoRecordingsChosenTogetherAreDecodedOneAfterTheOther)
{
    const QString first = generate(QStringLiteral("7850.0 USB 15-Mar-2021 14.30.05.wav"),
                                   {"TO SAM", "TIS JOE", "/", "TO BOB", "TIS ANN", "/", "TO KIM", "TIS LEE"});
    const QString second =
        generate(QStringLiteral("14109.5 lsb 01-jan-2022 00:00:30.wav"),
                 {"TO ABC", "TIS XYZ", "/", "TO DEF", "TIS UVW"}, {"--bits", "8", "--channels", "2"});
    Window1 &w = openWithLog();
    application->prefsDeleteWaveFile = true;
    dialogs->filesToChoose = {first, second};
    ASSERT_TRUE(application->dispatchMenuItem(QStringLiteral("FileDecodeAudioFile")));
    ASSERT_EQ(w.fileDecodeFiles.size(), 2);

    const bool finished = pollUntil(
        w, [&] { return idle(w) && !QFile::exists(first) && !QFile::exists(second); }, 60000);
    const QString pane = w.TextAreaDecode(0)->toPlainText();
    ASSERT_TRUE(finished) << pane.toStdString();

    struct Expected {
        const char *call;
        QDateTime from; // the time of the file's name
    };
    const QDateTime firstStart = utc(2021, 3, 15, 14, 30, 5);
    const QDateTime secondStart = utc(2022, 1, 1, 0, 0, 30);
    const Expected calls[] = {
        {"TO SAM | TIS JOE", firstStart},  {"TO BOB | TIS ANN", firstStart},
        {"TO KIM | TIS LEE", firstStart},  {"TO ABC | TIS XYZ", secondStart},
        {"TO DEF | TIS UVW", secondStart},
    };
    const QString logText = text(log());
    qsizetype previous = -1;
    for (const auto &c : calls) {
        SCOPED_TRACE(c.call);
        qsizetype at = -1;
        const QDateTime t = lineTime(pane, QString::fromLatin1(c.call), &at);
        ASSERT_TRUE(t.isValid()) << pane.toStdString();
        // Within the recording (a few seconds of calls, then 3 s of silence).
        EXPECT_GE(t, c.from);
        EXPECT_LE(t, c.from.addSecs(20));
        // One recording after the other, each call once.
        EXPECT_GT(at, previous);
        previous = at;
        EXPECT_TRUE(lineTime(logText, QString::fromLatin1(c.call)).isValid()) << logText.toStdString();
    }
    const qsizetype secondAnnounced =
        pane.indexOf(QStringLiteral("Decoding File 14109.5 lsb 01-jan-2022 00:00:30.wav\n"));
    EXPECT_GT(secondAnnounced, pane.indexOf(QStringLiteral("TO KIM | TIS LEE")));
    EXPECT_LT(secondAnnounced, pane.indexOf(QStringLiteral("TO ABC | TIS XYZ")));
    EXPECT_TRUE(pane.startsWith(QStringLiteral("Decoding File 7850.0 USB 15-Mar-2021 14.30.05.wav\n")));
    EXPECT_EQ(w.TextFieldFrequency(0)->text(), QStringLiteral("14109.5 LSB"));
}

TEST_F(RecordingEndToEnd, ARecordingOfMoreThanAnHourIsDecodedInTwoParts)
{
    // 8-bit mono at 8 kHz: one hour is 28,800,000 bytes. One call 10 s into
    // the first hour and one 2 s into the second.
    const QString one = generate(QStringLiteral("one.wav"), {"TO SAM", "TIS JOE"}, {"--bits", "8"});
    const QString two = generate(QStringLiteral("two.wav"), {"TO BOB", "TIS ANN"}, {"--bits", "8"});
    const int rate = 8000;
    const qsizetype hour = qsizetype(rate) * 3600;
    QByteArray data(hour + 12 * rate, char(128));
    const auto splice = [&](const QString &file, qsizetype at) {
        const QByteArray samples = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll().mid(44) : QByteArray();
        }();
        ASSERT_FALSE(samples.isEmpty());
        ASSERT_LE(at + samples.size(), data.size());
        data.replace(at, samples.size(), samples);
    };
    splice(one, 10 * rate);
    splice(two, hour + 2 * rate);
    const QString name = QStringLiteral("7850 USB 15-Mar-2021 14.30.05.wav");
    ASSERT_TRUE(wavfixture::write(path(name),
                                  WavRecording::canonicalHeader(1, rate, 8, uint32_t(data.size())) + data));
    data.clear();

    Window1 &w = openWithLog();
    application->prefsParseAleWordsOnly = false;
    dialogs->filesToChoose = {path(name)};
    ASSERT_TRUE(w._FileDecodeAudioFile_Action());
    const bool finished = pollUntil(
        w, [&] { return idle(w); }, 120000);
    const QString pane = w.TextAreaDecode(0)->toPlainText();
    ASSERT_TRUE(finished) << pane.toStdString();

    const qsizetype part1 = pane.indexOf(QStringLiteral("Decoding File %1, part 1 of 2\n").arg(name));
    const qsizetype part2 = pane.indexOf(QStringLiteral("Decoding File %1, part 2 of 2\n").arg(name));
    qsizetype firstAt = -1, secondAt = -1;
    ASSERT_TRUE(lineTime(pane, QStringLiteral("TO SAM | TIS JOE"), &firstAt).isValid()) << pane.toStdString();
    ASSERT_TRUE(lineTime(pane, QStringLiteral("TO BOB | TIS ANN"), &secondAt).isValid())
        << pane.toStdString();
    EXPECT_TRUE(part1 >= 0 && part1 < firstAt && firstAt < part2 && part2 < secondAt) << pane.toStdString();
    // A call line bears the time of the line that completed it; word lines bear their own.
    const QDateTime first = lineTime(pane, QStringLiteral("ALE Word: TO SAM"));
    const QDateTime second = lineTime(pane, QStringLiteral("ALE Word: TO BOB"));
    ASSERT_TRUE(first.isValid() && second.isValid()) << pane.toStdString();
    const QDateTime start = utc(2021, 3, 15, 14, 30, 5);
    EXPECT_GE(first, start.addSecs(10));
    EXPECT_LE(first, start.addSecs(30));
    // The second part starts an hour after the first.
    EXPECT_GE(second, start.addSecs(3600 + 2));
    EXPECT_LE(second, start.addSecs(3600 + 20));
    EXPECT_EQ(w.decodeFilePosition, 0);
    EXPECT_TRUE(QFile::exists(path(name)));
}

} // namespace
