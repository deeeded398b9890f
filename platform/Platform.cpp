/*
 * Asks desktop services over D-Bus and falls back to something weaker where they do not answer. An
 * idle inhibitor from logind is wrapped in an object that holds the lock as long as it lives;
 * without one the caller gets an object that reports itself inactive. Revealing a file tries the
 * file manager first and then opens the folder. The method calls to both services block the
 * calling thread, each for 2000 ms at most.
 */
#include "platform/Platform.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>
#include <QVariantMap>

#include <unistd.h>

namespace platform {

QString FileType::filter() const
{
    // What follows the first '(' in Name is cut off and rebuilt from Extensions, so "WAV File
    // (*.wav)" with "wav" does not end up with two patterns.
    return QStringLiteral("%1 (*.%2)").arg(Name.section(QLatin1Char('('), 0, 0).trimmed(), Extensions);
}

namespace {

const char *const LoginService = "org.freedesktop.login1";

// systemd-logind hands out an inhibitor lock as a file descriptor; the lock
// lasts while the descriptor is open.
class LogindActivity : public ProcessActivity {
public:
    LogindActivity(int fd, QString why) : descriptor(fd), why(std::move(why)) {}
    ~LogindActivity() override
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    bool active() const override { return descriptor >= 0; }
    QString reason() const override { return why; }

private:
    int descriptor;
    QString why;
};

// Keeps the reason when no service could be asked.
class InactiveActivity : public ProcessActivity {
public:
    explicit InactiveActivity(QString why) : why(std::move(why)) {}
    bool active() const override { return false; }
    QString reason() const override { return why; }

private:
    QString why;
};

} // namespace

std::unique_ptr<ProcessActivity> beginActivity(uint64_t options, const QString &reason)
{
    // Idle sleep only: the display may still sleep.
    (void)options;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered(QString::fromLatin1(LoginService)).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(LoginService), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << QStringLiteral("Vantrel ALE") << reason
             << QStringLiteral("block");
        QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 2000);
        if (reply.isValid() && reply.value().isValid()) {
            // The reply closes its own descriptor when it goes out of scope, so the activity needs
            // a duplicate; without it the lock would end on return.
            const int fd = ::dup(reply.value().fileDescriptor());
            if (fd >= 0)
                return std::make_unique<LogindActivity>(fd, reason);
        }
    }
    // Also reached when the call times out or dup() fails, so the result is never null.
    return std::make_unique<InactiveActivity>(reason);
}

bool revealFile(const QString &path)
{
    const QFileInfo info(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        // An error or a timeout comes back as another message type and leads on to the folder.
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // For /rec/a.wav this is /rec; a folder is opened itself.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QString osVersion()
{
    return QSysInfo::prettyProductName();
}

} // namespace platform
