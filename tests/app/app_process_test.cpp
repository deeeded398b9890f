// The built program starts, shows its window and quits through its quit
// path, writing its settings file, with the idle library beside it; two
// copies of it share one user's files and socket.
#include "app/SettingsFile.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A home, data and runtime folder of the test's own for runs of the program.
QProcessEnvironment privateEnvironment(const QTemporaryDir &home)
{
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
    return env;
}

// The process listening on the socket at `path`, as a connection to it
// tells; 0 while nobody listens there.
qint64 socketOwner(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, native.constData(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    qint64 owner = 0;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
        owner = credentials.pid;
    ::close(fd);
    return owner;
}

// Settings for a run that must not ask the real update server, with the
// request socket on: it appears late in start-up, long after the signal
// handlers are set, so it tells when a signal is safe. Their file's path.
QString writeRunSettings(const QTemporaryDir &home)
{
    SettingsModel settings;
    settings.setDefaults();
    settings.noUpdateCheck = true;
    settings.prefsIpcAutoConnect = true;
    EXPECT_TRUE(SettingsFile::write(settings, home.filePath(QStringLiteral("data")), nullptr));
    return home.filePath(QStringLiteral("data/QXV ALE/QXV ALE Prefs"));
}

// Starts the program at `path` in `env` and waits until it listens on
// `socket`, which comes late in start-up, long after its signal handlers are
// set: a failure says what the program printed.
::testing::AssertionResult startListening(QProcess &program, const QString &path, const QProcessEnvironment &env,
                                          const QString &socket)
{
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(path, {});
    if (!program.waitForStarted(10000))
        return ::testing::AssertionFailure() << "not started: " << program.errorString().toStdString();
    QDeadlineTimer startUp(120000); // a sanitizer build on a loaded machine is slow
    while (!QFileInfo::exists(socket) && !startUp.hasExpired() && program.state() == QProcess::Running)
        program.waitForFinished(50);
    // Still running after start-up: nothing failed on the way.
    if (program.state() != QProcess::Running || !QFileInfo::exists(socket))
        return ::testing::AssertionFailure() << program.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(AppProcess, StartsAndQuitsWritingItsSettings)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment env = privateEnvironment(home);

    const QString prefs = writeRunSettings(home);
    ASSERT_TRUE(QFile::exists(prefs));
    const QDateTime writtenBefore = QFileInfo(prefs).lastModified();

    QProcess program;
    const QString socket = home.filePath(QStringLiteral("run/vantrel-ale-ipc"));
    ASSERT_TRUE(startListening(program, QStringLiteral(VANTREL_TEST_BIN_DIR "/vantrel-ale"), env, socket));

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

// Installed under a folder whose name is no UTF-8 (a Latin-1 name made in
// another locale), the program must still find its decoding library beside
// it: Qt has no name for that folder.
TEST(AppProcess, FindsItsLibraryUnderAFolderWhoseNameIsNoUtf8)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment env = privateEnvironment(home);
    ASSERT_TRUE(QFile::exists(writeRunSettings(home)));
    const std::string top = QFile::encodeName(home.path()).toStdString() + "/caf\xe9";
    // Qt cannot remove what it cannot name.
    struct RemoveTop {
        std::string path;
        ~RemoveTop()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeTop{top};
    for (const char *sub : {"", "/bin", "/lib"})
        ASSERT_EQ(::mkdir((top + sub).c_str(), 0700), 0) << top + sub;
    const auto copy = [](const QString &from, const std::string &to) {
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = in.readAll();
        FILE *out = std::fopen(to.c_str(), "wb");
        if (!out)
            return false;
        const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) == size_t(bytes.size());
        return std::fclose(out) == 0 && written && ::chmod(to.c_str(), 0700) == 0;
    };
    ASSERT_TRUE(copy(QStringLiteral(VANTREL_TEST_BIN_DIR "/vantrel-ale"), top + "/bin/vantrel-ale"));
    ASSERT_TRUE(copy(QStringLiteral(VANTREL_TEST_LIB_DIR "/libvantreldsp.so"), top + "/lib/libvantreldsp.so"));
    // Started through a link with a name Qt can hold; the program itself
    // learns its folder from the system, byte for byte.
    const QString link = home.filePath(QStringLiteral("vantrel-ale"));
    ASSERT_EQ(::symlink((top + "/bin/vantrel-ale").c_str(), QFile::encodeName(link).constData()), 0);

    QProcess program;
    const QString socket = home.filePath(QStringLiteral("run/vantrel-ale-ipc"));
    ASSERT_TRUE(startListening(program, link, env, socket));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("could not be loaded"))) << output.toStdString();
}

TEST(AppProcess, TwoCopiesStartedTogetherTakeTheSocketInTurn)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment env = privateEnvironment(home);
    ASSERT_TRUE(QFile::exists(writeRunSettings(home)));
    const QString socket = home.filePath(QStringLiteral("run/vantrel-ale-ipc"));

    // Started together, both copies may find the name free: only one may take
    // it, and the other must take it over once the first has gone.
    QProcess copies[2];
    for (QProcess &copy : copies) {
        copy.setProcessEnvironment(env);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QStringLiteral(VANTREL_TEST_BIN_DIR "/vantrel-ale"), {});
    }
    for (QProcess &copy : copies)
        ASSERT_TRUE(copy.waitForStarted(10000));
    const auto running = [&] {
        return copies[0].state() == QProcess::Running && copies[1].state() == QProcess::Running;
    };
    qint64 owner = 0;
    QDeadlineTimer startUp(120000); // a sanitizer build on a loaded machine is slow
    while ((owner = socketOwner(socket)) == 0 && !startUp.hasExpired() && running())
        QThread::msleep(50);
    ASSERT_TRUE(running()) << copies[0].readAll().toStdString() << copies[1].readAll().toStdString();
    const int first = owner == copies[0].processId() ? 0 : 1;
    ASSERT_EQ(owner, copies[first].processId());
    QProcess &second = copies[1 - first];

    ::kill(static_cast<pid_t>(owner), SIGTERM);
    ASSERT_TRUE(copies[first].waitForFinished(20000));
    EXPECT_EQ(copies[first].exitCode(), 0) << copies[first].readAll().toStdString();

    // The other copy tries again every 5 seconds; a minute is only the
    // limit of a copy that never will.
    QDeadlineTimer takeOver(60000);
    while (socketOwner(socket) != second.processId() && !takeOver.hasExpired() &&
           second.state() == QProcess::Running)
        QThread::msleep(50);
    EXPECT_EQ(socketOwner(socket), second.processId());

    ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_FALSE(QFileInfo::exists(socket));
}

// Stopped by a signal (a service stopped, a logout) with settings that cannot
// be saved, the program says so in a box that waits for the user; a second
// signal, sent where nobody is there to read it, still ends the program.
TEST(AppProcess, ASecondSignalEndsAQuitWhoseFailureWaitsInItsBox)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment env = privateEnvironment(home);
    const QString prefs = writeRunSettings(home);
    ASSERT_TRUE(QFile::exists(prefs));

    QProcess program;
    const QString socket = home.filePath(QStringLiteral("run/vantrel-ale-ipc"));
    ASSERT_TRUE(startListening(program, QStringLiteral(VANTREL_TEST_BIN_DIR "/vantrel-ale"), env, socket));

    // A folder where the settings file goes: not even root can save it.
    ASSERT_TRUE(QFile::remove(prefs));
    ASSERT_TRUE(QDir().mkpath(prefs + QStringLiteral("/in the way")));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // The box waits for ever, however slow the machine.
    EXPECT_FALSE(program.waitForFinished(2000)) << program.readAll().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000)) << "a second signal left the program running";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(QFileInfo(prefs).isDir());
}
