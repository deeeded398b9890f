#include "app/App.h"

#include "app/Dialogs.h"
#include "app/ExceptionGuard.h"
#include "app/PendingRecordings.h"
#include "app/SettingsFile.h"
#include "mainwindow/Window1.h"
#include "recordings/WindowFilesToProcess.h"
#include "settingswindow/WindowPrefs.h"
#include "update/VersionCheck.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QMetaMethod>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolTip>
#include <QUrl>

#include <cerrno>

#include <unistd.h>

namespace {
App *theApp = nullptr;
}

App &app()
{
    Q_ASSERT(theApp);
    return *theApp;
}

bool hasApp()
{
    return theApp != nullptr;
}

QPoint tooltipPosition(const QPoint &pointer, const QRect &control)
{
    if (!control.isValid())
        return pointer;
    return {pointer.x(), std::max(pointer.y(), control.bottom() + 1)};
}

App::Environment App::Environment::standard()
{
    Environment e;
    e.libraryPath = DspLibrary::defaultPath();
    e.dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    e.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    e.beginActivity = platform::beginActivity;
    e.updateServer = UpdateServerAddress;
    e.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    e.revealFile = platform::revealFile;
    return e;
}

App::App(Environment environment) : env(std::move(environment))
{
    Q_ASSERT(!theApp);
    theApp = this;
    library = std::make_unique<DspLibrary>(env.libraryPath);
}

App::~App()
{
    // The library's threads write into the main window's display buffers:
    // they stop before the buffers go, even when the quit path did not get
    // as far as telling the library.
    if (mainWindow && !libraryStopped) {
        try {
            mainWindow->FinishRecordingHandOvers();
            library->QuitAleStuff();
        } catch (const std::exception &) {
            // Without the library there are no threads to stop.
        }
    }
    delete prefsWindow.data();
    delete filesWindow.data();
    delete mainWindow;
    theApp = nullptr;
}

void App::Event_Open()
{
    lifecycleTrace << QStringLiteral("Open");
    textType = {QStringLiteral("Text File (*.txt)"), QStringLiteral("TEXT"), QStringLiteral("txt")};
    wavType = {QStringLiteral("WAV File (*.wav)"), QStringLiteral("WAVE"), QStringLiteral("wav")};
    ReadPrefs();
    callsigns = std::make_unique<CallsignsClass>();
    window1()->show();
    lifecycleTrace << QStringLiteral("WindowShown");
    {
        // What earlier runs left undecoded, taken up off the window's thread
        // (it may hold lists of hundreds of thousands, on a share that stops
        // answering) and kept again at once as this run's.
        auto store = std::make_unique<PendingRecordingsStore>(env.dataFolder, env.readRecordingsList);
        pendingKeeper =
            std::make_unique<PendingRecordingsKeeper>(std::move(store), [this](const QString &problem) {
                if (hasWindow1())
                    window1()->TextAreaDecode(0)->appendLines({problem});
            });
        pendingKeeper->takeUp([this](const PendingRecordings &pending, const QStringList &problems) {
            const bool held = hasWindow1() && guard::call("Window1.TakeUpRecordingsNotYetDecoded", [&] {
                                  window1()->TakeUpRecordingsNotYetDecoded(pending, problems);
                              });
            if (held)
                KeepRecordingsNotYetDecoded();
            return held;
        });
    }
    if (!noUpdateCheck)
        CheckForTheLatestVersion();
    if (!SleepDisableHandle && env.beginActivity) {
        SleepDisableHandle = env.beginActivity(ActivityOptions, ActivityReason);
        lifecycleTrace << QStringLiteral("ActivityBegun");
    }
}

bool App::Event_CancelClose()
{
    lifecycleTrace << QStringLiteral("CancelClose");
    // What an open Settings window shows reaches the settings before they are written.
    if (prefsWindow)
        prefsWindow->closeForQuit();
    // What the queue and the watched folder still hold is taken up at the
    // next start; a failure is told once the rest of the quit is done.
    QString unkept;
    if (mainWindow && pendingKeeper) {
        const QDeadlineTimer deadline(QuitLookMs);
        // What earlier runs left is kept with this run's list only once the window holds it.
        pendingKeeper->awaitTakeUp(deadline);
        unkept = pendingKeeper->finish(mainWindow->RecordingsNotYetDecoded(deadline), deadline);
    }
    try {
        WritePrefs();
    } catch (const IOException &e) {
        // A full disk fails both: the box the quit shows names each.
        if (unkept.isEmpty())
            throw;
        throw IOException(unkept + QStringLiteral("\n\n") + e.message());
    }
    // A part on its way to the library would otherwise reach it after it stopped.
    if (mainWindow)
        mainWindow->FinishRecordingHandOvers();
    dsp().QuitAleStuff();
    libraryStopped = true;
    lifecycleTrace << QStringLiteral("QuitAleStuff");
    // A call still held for its dead time, and the words since the last
    // poll, would otherwise never reach the panes and the log.
    if (mainWindow)
        guard::call("Window1.TakeLastDecodedText", [this] { mainWindow->TakeLastDecodedText(); });
    if (!unkept.isEmpty())
        throw IOException(unkept);
    return false;
}

void App::quit()
{
    if (quitDone)
        return;
    quitDone = true;
    int status = 0;
    QString failure;
    try {
        Event_CancelClose();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty()) {
        status = 1;
        qWarning().noquote() << "Error in App.CancelClose :" << failure;
        // The program ends right after this: only a modal box is sure to be seen.
        Dialogs::current().message(failure);
    }
    // exit() rather than quit(): quit() would ask each window to close first.
    QCoreApplication::exit(status);
}

bool App::_EditSettings_Action()
{
    WindowPrefs *w = windowPrefs();
    w->show();
    w->raise();
    w->activateWindow();
    return true;
}

bool App::_EditAboutVantrelALE_Action()
{
    const auto pressed =
        Dialogs::current().ask(Dialogs::Icon::Note, QStringLiteral("Vantrel ALE ") + ShortVersion, QString(),
                               QStringLiteral("OK"), QStringLiteral("Visit Website"), QString());
    if (pressed != Dialogs::Button::Alternate)
        return true;
    // Where no browser opens, the user still learns where to go, in text
    // that can be copied.
    if (!env.openUrl || !env.openUrl(QUrl(ProductPageUrl)))
        Dialogs::current().message(QStringLiteral("No web browser could be opened. The website is at:\n") +
                                   ProductPageUrl);
    return true;
}

bool App::_EditClearInternals_Action()
{
    AleSettings(prefsSkipAfterDecode, prefsIntegrationStep, 1, prefsMinimumSignal, prefsFilterNonAlphaNumeric,
                prefsMaxiumumBer);
    return true;
}

bool App::_FileShowFilesToProcess_Action()
{
    WindowFilesToProcess *w = windowFilesToProcess();
    w->show();
    w->raise();
    w->activateWindow();
    return true;
}

void App::KeepRecordingsNotYetDecoded()
{
    if (pendingKeeper && mainWindow)
        pendingKeeper->keep(mainWindow->RecordingsNotYetDecoded());
}

void App::ReadPrefs()
{
    lifecycleTrace << QStringLiteral("ReadPrefs");
    const SettingsFile::ReadResult result = SettingsFile::read(*this, env.dataFolder, env.documentsFolder);
    settingsBackupPending = result.backupPath;
    const QString message = SettingsFile::readMessage(result);
    if (!message.isEmpty())
        Dialogs::current().message(message);
}

void App::WritePrefs()
{
    lifecycleTrace << QStringLiteral("WritePrefs");
    QString error;
    if (!SettingsFile::write(*this, env.dataFolder, &error, settingsBackupPending))
        throw IOException(QStringLiteral("Could not save settings to %1: %2")
                              .arg(SettingsFile::settingsFilePath(env.dataFolder), error));
    settingsBackupPending.clear();
}

void App::MyShowToolTip(const QString &text, const QWidget *control)
{
    if (prefsHideTooltips)
        return;
    QRect area;
    if (control)
        area = QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
    QToolTip::showText(tooltipPosition(QCursor::pos(), area), text);
}

void App::WriteToSyslogWindow(const QString &)
{
    // Trace texts are not kept anywhere.
}

void App::AleSettings(int64_t skipAfterDecode, int64_t integrationStep, int64_t clear, int64_t minimumSignal,
                      bool filter, int64_t maximumBer)
{
    dsp().SetAleSettings(static_cast<int32_t>(skipAfterDecode), static_cast<int32_t>(integrationStep),
                         static_cast<int32_t>(clear), minimumSignal, filter,
                         static_cast<int32_t>(maximumBer));
}

void App::CheckForTheLatestVersion()
{
    lifecycleTrace << QStringLiteral("UpdateCheck");
    if (env.updateServer.isEmpty())
        return;
    // Owned by the application only so that it goes with it; it deletes
    // itself once its reply has been handled or its request has failed.
    auto *check = new VersionCheck(this);
    check->CheckForLatestVersion(ProgramNumber, ProductPageUrl);
}

void App::mShowFile(const QString &path)
{
    if (path.isEmpty())
        throw NilObjectException(QStringLiteral("No file to show"));
    if (env.revealFile)
        env.revealFile(path);
}

void App::ScrollTextAreaToEnd(QAbstractScrollArea *area)
{
    if (!area)
        throw NilObjectException(QStringLiteral("No text area to scroll"));
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->maximum());
}

int App::DeleteFile(const QString &path)
{
    if (path.isEmpty() || ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

Window1 *App::window1()
{
    if (!mainWindow) {
        mainWindow = new Window1();
        try {
            mainWindow->Event_Open();
        } catch (...) {
            // A start-up that stopped half-way (a missing library, say) still
            // leaves a window from which the user can read the error and quit.
            mainWindow->show();
            throw;
        }
    }
    return mainWindow;
}

WindowPrefs *App::windowPrefs()
{
    if (!prefsWindow)
        prefsWindow = new WindowPrefs();
    return prefsWindow;
}

WindowFilesToProcess *App::windowFilesToProcess()
{
    if (!filesWindow) {
        filesWindow = new WindowFilesToProcess();
        filesWindow->show();
    }
    return filesWindow;
}

namespace {
bool invokeHandler(QObject *target, const QByteArray &method)
{
    if (!target)
        return false;
    const QMetaObject *meta = target->metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(method + "()"));
    if (index < 0)
        return false;
    if (App::menuHandlerObserver)
        App::menuHandlerObserver(target, QString::fromLatin1(method));
    bool handled = false;
    meta->method(index).invoke(target, Qt::DirectConnection, Q_RETURN_ARG(bool, handled));
    return handled;
}
} // namespace

bool App::dispatchMenuItem(const QString &itemName)
{
    const QByteArray method = "_" + itemName.toLatin1() + "_Action";
    QObject *front = QApplication::activeWindow();
    if (!front)
        front = mainWindow;
    if (invokeHandler(front, method))
        return true;
    return invokeHandler(this, method);
}
