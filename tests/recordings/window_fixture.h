#pragma once

// A main window on the scripted fake library (or the real one), with dialogs
// that answer at once.

#include "ChildProcess.h"
#include "ScriptedDialogs.h"
#include "app/App.h"
#include "mainwindow/Window1.h"
#include "recordings/PartHandOver.h"
#include "recordings/WavRecording.h"
#include "wait_until.h"
#include "wav_fixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace recfixture {

using ::waitUntil;

// Waits until every recording's check has come back and every part on its
// way to the library has been handed over.
inline void waitForHandOver(Window1 &w)
{
    ASSERT_TRUE(waitUntil(
        [&w] { return !w.recordingChecks.busy() && (!w.partHandOver || !w.partHandOver->busy()); }));
}

// Waits until the check of every recording asked for has come back, and
// delivers nothing else meanwhile: the window is then as the poll that asked
// would have left it, had it checked the recording itself.
inline void waitForCheck(Window1 &w)
{
    const QDeadlineTimer deadline(60000);
    while (w.recordingChecks.busy() && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents(&w.recordingChecks);
        if (w.recordingChecks.busy())
            QThread::msleep(2);
    }
    ASSERT_FALSE(w.recordingChecks.busy());
}

// What the poll does when the handshake is idle, up to the check's answer.
inline void askNext(Window1 &w)
{
    w.DecodeNextAudioFile();
    waitForCheck(w);
}

// A recording made by the generator; `words` as it takes them ("TO SAM", "/"
// between transmissions).
inline void generateRecording(const QString &out, const QStringList &words, const QStringList &options = {})
{
    const ChildRun gen =
        runToEnd(QStringLiteral(VANTREL_TEST_BIN_DIR "/alegen"), QStringList{"-o", out} + options + words);
    ASSERT_EQ(gen.exitCode, 0) << gen.errors;
}

// What the poll does when the handshake is idle, up to the hand-over.
inline void startNext(Window1 &w)
{
    w.DecodeNextAudioFile();
    waitForHandOver(w);
}

inline void ensureApplication()
{
    static int argc = 1;
    static char arg0[] = "recordings_test";
    static char *argv[] = {arg0, nullptr};
    QStandardPaths::setTestModeEnabled(true);
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        dialogs = new ScriptedDialogs;
        dialogs->answer = Dialogs::Button::Action;
        previousDialogs = Dialogs::install(std::unique_ptr<Dialogs>(dialogs));
    }
    void TearDown() override
    {
        application.reset();
        Dialogs::install(std::move(previousDialogs));
    }

    // A main window with `decoders` decoders on the library at `libraryPath`.
    Window1 &open(const std::string &libraryPath, int decoders)
    {
        App::Environment env = App::Environment::standard();
        env.libraryPath = QString::fromStdString(libraryPath);
        env.dataFolder = data.path();
        env.documentsFolder = docs.path();
        env.beginActivity = nullptr;
        application = std::make_unique<App>(env);
        application->prefsNumDecoders = decoders;
        Window1 &w = *application->window1();
        // The test runs the poll itself, so that nothing moves while it waits.
        w.Timer1->stop();
        return w;
    }

    QString path(const QString &name) const { return files.filePath(name); }

    // A 16-bit mono recording in the test's folder, every data byte 1.
    QString makeRecording(const QString &name, int bytesOfData, int rate = 8000)
    {
        const QString p = path(name);
        EXPECT_TRUE(
            wavfixture::write(p, WavRecording::canonicalHeader(1, uint32_t(rate), 16, uint32_t(bytesOfData)) +
                                     QByteArray(bytesOfData, '\1')));
        return p;
    }

    QTemporaryDir data, docs, files;
    ScriptedDialogs *dialogs = nullptr;
    std::unique_ptr<Dialogs> previousDialogs;
    std::unique_ptr<App> application;
};

} // namespace recfixture
