// The main window's side of the callsign directory: the Callsigns menu built
// from the callsign folder, and loading one callsign file or all of them.
// The folder is listed, and files are read, on workers: the menu is built
// once the listing is back, and the table put in place, and decoder 1's pane
// told, once a file has been read.

#include "mainwindow/Window1.h"

#include "app/App.h"
#include "app/Dialogs.h"
#include "callsigns/CallsignFileMenuClass.h"
#include "callsigns/CallsignLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <cerrno>
#include <optional>
#include <utility>

namespace {

const QString CallsignFolderDialogTitle = QStringLiteral("Select directory containing callsign files");
// Set Callsigns Directory, Rescan Files and Load All come first; the file
// items follow them.
constexpr qsizetype FixedCallsignItems = 3;

void appendToFirstPane(const Window1 &w, const QString &line)
{
    w.TextAreaDecode(0)->appendAtEnd(line + u'\n');
}

// The stored callsign folder as a path to use. A text of fewer than three
// characters is no folder; a path that is not absolute would depend on the
// folder the program was started from, so it is reported and not used.
std::optional<QString> storedCallsignFolder(const Window1 &w)
{
    const QString stored = app().prefsCallsignsDirectory;
    if (stored.size() < 3)
        return std::nullopt;
    if (!QDir::isAbsolutePath(stored) || stored.contains(QChar(0))) {
        appendToFirstPane(w, QStringLiteral("Could not set callsign directory ") + stored);
        appendToFirstPane(w, QStringLiteral("Error: ") + QString::number(EINVAL) + u' ' +
                                 qt_error_string(EINVAL));
        return std::nullopt;
    }
    return stored;
}

// Where ale_callsigns in the user's documents folder would be: its files are
// taken as callsign files without their header line.
QString defaultCallsignFolder()
{
    return QDir(app().environment().documentsFolder).filePath(QString::fromLatin1(DefaultCallsignFolderName));
}

void clearMarks(QMenu *menu)
{
    for (QAction *item : menu->actions())
        item->setChecked(false);
}

QMenu &callsignsMenuOf(const Window1 &w)
{
    QMenu *menu = w.CallsignsMenu();
    if (!menu)
        throw NilObjectException(QStringLiteral("The menu bar has no Callsigns menu"));
    return *menu;
}

// Puts a table read on the worker in place and reports each file: its
// summary line in decoder 1's pane, or a message when it could not be read.
// The table read is put in place even when a file failed, so that what the
// calls are annotated with is what the ticked item says was loaded.
void putLoadInPlace(const Window1 &w, CallsignLoad &load)
{
    if (!app().callsigns)
        return;
    app().callsigns->swapTable(*load.table);
    for (const CallsignReadReport &report : load.reports) {
        if (!report.ok) {
            Dialogs::current().message(report.failureMessage());
            continue;
        }
        app().WriteToSyslogWindow(QStringLiteral("entries: ") + QString::number(report.lines) + u' ' +
                                  QString::number(report.keyCount));
        appendToFirstPane(w, report.summaryLine());
    }
}

} // namespace

CallsignLoader &Window1::callsignFileLoader()
{
    if (!callsignLoader)
        callsignLoader = new CallsignLoader(this);
    return *callsignLoader;
}

bool Window1::callsignsLoading() const
{
    return callsignLoader && callsignLoader->busy();
}

void Window1::BuildCallsignsMenu()
{
    // A window without the menu says so now, not when the listing is back.
    callsignsMenuOf(*this);
    const std::optional<QString> folder = storedCallsignFolder(*this);
    if (!folder) {
        // Nothing to list: the menu stays as it was, unless a listing asked
        // before is still to come.
        if (!callsignFolderLister.busy())
            CallsignsMenuListed(CallsignFolderListing{});
        return;
    }
    // The folder may be on a share that does not answer: it is listed on a
    // worker, and the menu built once the listing is back.
    callsignFolderLister.ask(
        *folder, defaultCallsignFolder(),
        [this](const CallsignFolderListing &listing) { CallsignsMenuListed(listing); },
        [this](const QString &path) {
            appendToFirstPane(*this,
                              QStringLiteral("Still waiting for callsign folder %1 to answer").arg(path));
        });
}

void Window1::CallsignsMenuListed(const CallsignFolderListing &listing)
{
    const bool loadAll =
        std::exchange(loadAllCallsignsWhenListed, false) &&
        app().prefsDefaultCallsignFile.compare(LoadAllCallsignFiles, Qt::CaseInsensitive) == 0;
    if (!listing.failure.isEmpty())
        throw VantrelError(listing.failure);
    // A folder that is gone (or never was) leaves the menu as it was.
    if (listing.isFolder) {
        QMenu &menu = callsignsMenuOf(*this);
        if (listing.anyContent)
            appendToFirstPane(*this, QStringLiteral("wasOldCallsignsFolder"));
        const QList<QAction *> items = menu.actions();
        for (qsizetype n = items.size() - 1; n >= FixedCallsignItems; --n) {
            menu.removeAction(items[n]);
            items[n]->deleteLater();
        }
        for (const QString &path : listing.undecodable)
            appendToFirstPane(
                *this, QStringLiteral("Callsign file %1 is left out of the menu: its name is not valid "
                                      "UTF-8, so it cannot be opened by name; rename it")
                           .arg(QDir::toNativeSeparators(path)));
        for (const QString &path : listing.files) {
            auto *item = new CallsignFileMenuClass(path, &menu);
            menu.addAction(item);
            if (QFileInfo(path).fileName().compare(app().prefsDefaultCallsignFile, Qt::CaseInsensitive) ==
                0) {
                ReadFromCallsignsFile(path);
                item->setChecked(true);
            }
        }
    }
    if (loadAll)
        LoadAllCallsigns();
}

void Window1::ReadFromCallsignsFile(const QString &path)
{
    app().WriteToSyslogWindow(QStringLiteral("ReadFromCallsignsFile ") + QFileInfo(path).fileName());
    if (!app().callsigns)
        return;
    callsignFileLoader().load({path}, [this](CallsignLoad &load) { putLoadInPlace(*this, load); });
}

void Window1::LoadAllCallsigns()
{
    if (!app().callsigns)
        return;
    QStringList paths;
    for (QAction *item : callsignsMenuOf(*this).actions())
        if (auto *file = qobject_cast<CallsignFileMenuClass *>(item))
            paths << file->filePath();
    callsignFileLoader().load(paths, [this](CallsignLoad &load) { putLoadInPlace(*this, load); });
}

bool Window1::_CallsignsSelectAll_Action()
{
    LoadAllCallsigns();
    app().prefsDefaultCallsignFile = LoadAllCallsignFiles;
    clearMarks(&callsignsMenuOf(*this));
    if (QAction *all = CallsignsSelectAll())
        all->setChecked(true);
    return true;
}

bool Window1::_CallsignsRescanFiles_Action()
{
    BuildCallsignsMenu();
    return true;
}

bool Window1::_CallsignsSetCallsignsDirectory_Action()
{
    const QString start = storedCallsignFolder(*this).value_or(QString());
    const QString chosen = Dialogs::current().folder(CallsignFolderDialogTitle, start);
    if (chosen.isEmpty())
        return true;
    app().prefsCallsignsDirectory = QDir::toNativeSeparators(chosen);
    BuildCallsignsMenu();
    return true;
}
