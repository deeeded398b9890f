#pragma once

// The application object: the settings model for the whole run, start-up and
// quit, the application-wide menu actions and small shared helpers. There is
// one, reachable everywhere through app().

#include "app/PendingRecordings.h"
#include "app/SettingsModel.h"
#include "callsigns/CallsignsClass.h"
#include "dsp/DspLibrary.h"
#include "platform/Platform.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QAbstractScrollArea;
class QRect;
class QWidget;
class Window1;
class WindowPrefs;
class WindowFilesToProcess;

class App : public QObject, public SettingsModel {
    Q_OBJECT
public:
    static constexpr int MajorVersion = 1;
    static constexpr int MinorVersion = 0;
    static constexpr int BugVersion = 1;
    static constexpr int StageCode = 0;
    static constexpr int NonReleaseVersion = 2;
    static constexpr int ProgramNumber = 1500;
    inline static const QString ShortVersion = QStringLiteral("1.0.1b1");
    inline static const QString LongVersion = QStringLiteral("Vantrel ALE 1.0.1b1");
    inline static const QString ProductPageUrl = QStringLiteral("https://vantrel.example/ale/");
    inline static const QString UpdateServerAddress = QStringLiteral("https://vantrel.example");

    // Options of the activity begun at start-up: the platform's user-initiated activity.
    static constexpr uint64_t ActivityOptions = 0xFFFFFF;
    // How long quitting waits for the watched folder's last listing.
    static constexpr int QuitLookMs = 2000;
    inline static const QString ActivityReason = QStringLiteral("Sync running");

    // Where the outside world is reached; tests replace each of these.
    struct Environment {
        QString libraryPath;     // the decoding library, by absolute path
        QString dataFolder;      // the user's application-data folder
        QString documentsFolder; // the user's documents folder
        std::function<std::unique_ptr<platform::ProcessActivity>(uint64_t, const QString &)> beginActivity;
        // The update check: the server's scheme and host (empty: no check is
        // made), how long it may take, and how a page opens in the browser.
        QString updateServer;
        bool updateServerMayBeLoopbackHttp = false; // a test's local server only
        std::chrono::milliseconds updateTimeout{10000};
        std::function<bool(const QUrl &)> openUrl;
        std::function<bool(const QString &)> revealFile; // shows a file in the file manager
        // How the lists of recordings earlier runs left undecoded are read
        // (empty: from the file system).
        PendingRecordingsStore::Read readRecordingsList;
        static Environment standard();
    };

    explicit App(Environment environment = Environment::standard());
    ~App() override;

    // Start-up (after the event loop has started) and quit.
    void Event_Open();
    bool Event_CancelClose();
    // Runs the quit path once and ends the event loop.
    void quit();
    // Whether the quit path has begun (its failure may be waiting in a box).
    bool quitting() const { return quitDone; }
    // Saves what the queue and the watched folder hold undecoded, off the GUI
    // thread, if it changed: the next start takes it up, even after a crash.
    void KeepRecordingsNotYetDecoded();
    // What earlier runs left has reached the window, and every save of it is made.
    bool recordingsKept() const { return !pendingKeeper || pendingKeeper->idle(); }

    Q_INVOKABLE bool _EditSettings_Action();
    Q_INVOKABLE bool _EditAboutVantrelALE_Action();
    Q_INVOKABLE bool _EditClearInternals_Action();
    Q_INVOKABLE bool _FileShowFilesToProcess_Action();

    void ReadPrefs();
    void WritePrefs();

    // Shows the text by the pointer, clear of the pointer and of `control`
    // (the control the pointer rests on), unless tooltips are hidden.
    void MyShowToolTip(const QString &text, const QWidget *control = nullptr);
    void WriteToSyslogWindow(const QString &text);
    void AleSettings(int64_t skipAfterDecode, int64_t integrationStep, int64_t clear,
                     int64_t minimumSignal, bool filter, int64_t maximumBer);
    void CheckForTheLatestVersion();
    void mShowFile(const QString &path);
    void ScrollTextAreaToEnd(QAbstractScrollArea *area);
    // Deletes a decoded recording. 0 when it is gone (or was never there), or
    // the system's error number when it could not be deleted.
    static int DeleteFile(const QString &path);

    // The main window, created (and opened) by the first reference.
    Window1 *window1();
    bool hasWindow1() const { return mainWindow != nullptr; }
    // The Settings and Files To Process windows, created by the first reference.
    WindowPrefs *windowPrefs();
    WindowFilesToProcess *windowFilesToProcess();

    // Runs the handler of a menu item: "_<item>_Action" of the active window
    // first, then of the application. Returns true when one handled it.
    bool dispatchMenuItem(const QString &itemName);
    // Told of every menu handler as it is about to run: its receiver and
    // its name ("_<item>_Action"). For tests and diagnostics.
    static inline std::function<void(const QObject *receiver, const QString &handler)> menuHandlerObserver;

    DspLibrary &dsp() { return *library; }
    const Environment &environment() const { return env; }

    platform::FileType textType;
    platform::FileType wavType;
    std::unique_ptr<CallsignsClass> callsigns;
    std::unique_ptr<platform::ProcessActivity> SleepDisableHandle;

    // Trace of the start-up and quit steps, for tests and diagnostics.
    QStringList lifecycleTrace;

private:
    Environment env;
    std::unique_ptr<DspLibrary> library;
    std::unique_ptr<PendingRecordingsKeeper> pendingKeeper;
    Window1 *mainWindow = nullptr;
    QPointer<WindowPrefs> prefsWindow;
    QPointer<WindowFilesToProcess> filesWindow;
    bool quitDone = false;
    bool libraryStopped = false;
    // A settings file that could not be read is moved here before the first write.
    QString settingsBackupPending;
};

// The one application object.
App &app();
bool hasApp();

// Where a tooltip is asked for, in screen coordinates: Qt places the tip
// below and to the right of this point, clear of the pointer's image, so
// asking at the pointer or at the control's lower edge, whichever is lower,
// covers neither.
QPoint tooltipPosition(const QPoint &pointer, const QRect &control);
