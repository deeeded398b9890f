// The built program starts, shows its window and quits through its quit
// path, writing its settings file, with the idle library beside it.
#include "app/SettingsFile.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

TEST(AppProcess, StartsAndQuitsWritingItsSettings)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    // The run must not ask the real update server: the settings it starts
    // with turn the check off.
    SettingsModel first;
    first.setDefaults();
    first.noUpdateCheck = true;
    // Its request socket appears late in start-up, long after the signal
    // handlers are set: a signal before them would kill the program.
    first.prefsIpcAutoConnect = true;
    ASSERT_TRUE(SettingsFile::write(first, home.filePath(QStringLiteral("data")), nullptr));
    const QString prefs = home.filePath(QStringLiteral("data/QXV ALE/QXV ALE Prefs"));
    const QDateTime writtenBefore = QFileInfo(prefs).lastModified();

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VANTREL_TEST_BIN_DIR "/vantrel-ale"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString socket = home.filePath(QStringLiteral("run/vantrel-ale-ipc"));
    QDeadlineTimer startUp(120000); // a sanitizer build on a loaded machine is slow
    while (!QFileInfo::exists(socket) && !startUp.hasExpired() && program.state() == QProcess::Running)
        program.waitForFinished(50);
    // Still running after start-up: nothing failed on the way.
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    ASSERT_TRUE(QFileInfo::exists(socket)) << program.readAll().toStdString();

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Error in"))) << output.toStdString();

    ASSERT_TRUE(QFile::exists(prefs));
    EXPECT_GE(QFile(prefs).size(), 5956);
    EXPECT_GT(QFileInfo(prefs).lastModified(), writtenBefore);
}
