#include "app/App.h"
#include "app/Dialogs.h"
#include "app/ErrorBoxes.h"
#include "app/ExceptionGuard.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// A terminating signal (logout, kill) quits through the regular quit path,
// so the settings are written and the library is stopped.
void quitOnSignals(QObject *parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        // A quit that failed waits in its box for the user; a signal sent
        // again (a service being stopped, where nobody reads the box) ends
        // the run, the nested loop of the box included.
        if (app().quitting())
            QCoreApplication::exit(1);
        else
            app().quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// Errors caught by a handler are shown without blocking the poll. A timer
// that fails on every tick would otherwise bury the screen in boxes: the same
// error is not shown again while its box is open, nor for a minute after.
void showErrors(QObject *parent)
{
    auto *boxes = new ErrorBoxes;
    QObject::connect(parent, &QObject::destroyed, [boxes] {
        guard::setReporter(nullptr);
        delete boxes;
    });
    guard::setReporter([boxes, parent](const QString &where, const QString &what) {
        if (!boxes->open(what))
            return;
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantrel ALE"), what);
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(QStringLiteral("(in %1)").arg(where));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        QObject::connect(box, &QObject::destroyed, parent, [boxes, what] { boxes->closed(what); });
        box->show();
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel ALE"));
    QApplication::setApplicationVersion(App::ShortVersion);
    QApplication::setQuitOnLastWindowClosed(false);

    App application;
    showErrors(&application);
    quitOnSignals(&application);
    QTimer::singleShot(0, &application, [&application] {
        guard::call("App.Open", [&application] { application.Event_Open(); });
    });
    return QApplication::exec();
}
