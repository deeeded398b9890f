#pragma once

// The folder watcher: finds recordings that another program writes into a
// folder, waits until each has stopped growing and opens, and hands it on to
// the recording queue. One recording is watched at a time. The file system is
// reached through an interface, so that tests can play any sequence of
// events on it.

#include "recordings/RecordingFile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class WatcherFileSystem {
public:
    enum class Kind {
        Missing,
        Regular, // a regular file, or a link to one
        Other,   // a folder, FIFO, socket, device or dangling link: never opened
    };
    struct Info {
        Kind kind = Kind::Missing;
        uint64_t size = 0;
    };

    virtual ~WatcherFileSystem() = default;
    virtual bool exists(const QString &path) const = 0;
    virtual bool isFolder(const QString &path) const = 0;
    // The names in a folder in the folder's own order; none when it cannot be listed.
    virtual std::optional<QStringList> list(const QString &folder) const = 0;
    // What a path names, links followed.
    virtual Info info(const QString &path) const = 0;
    // Opens the file for reading and closes it again; why it cannot be opened.
    virtual std::optional<RecordingProblem> tryOpen(const QString &path) const = 0;

    // The machine's own file system.
    static const WatcherFileSystem &real();
};

class FolderWatcher {
public:
    explicit FolderWatcher(const WatcherFileSystem &fileSystem = WatcherFileSystem::real());

    enum class Snapshot { Taken, DoesNotExist, NotAFolder, CannotList };
    // Takes the names now in `folder` as seen, forgets any watched file and,
    // when the snapshot was taken, switches watching on.
    Snapshot switchOn(const QString &folder);
    void switchOff() { checkingForNewFiles = false; }
    // The message box text for a snapshot that failed.
    static QString snapshotMessage(Snapshot result, const QString &folder);

    // One tick of the poll with the timer's period and the wait time in
    // seconds. `handOver` gets each recording that is complete. Returns the
    // status line.
    QString tick(const QString &folder, int64_t periodMs, int64_t waitSeconds,
                 const std::function<void(const QString &path)> &handOver);

    // A recording was deleted: a later one of the same name in its folder is new.
    void forgetDeleted(const QString &path);

    // The seen names of a folder, for whatever the folder's path is written as.
    QStringList seenNames(const QString &folder) const;
    // The key of a folder in existingCheckFiles: its clean absolute path.
    static QString folderKey(const QString &folder);

    // "1 MB": the length in mebibytes, rounded to the nearest.
    static QString megabytes(uint64_t length);

    bool checkingForNewFiles = false;
    // The names seen in each watched folder (keyed by its clean absolute path).
    QHash<QString, QStringList> existingCheckFiles;
    // The file being watched (empty: none), its length as last seen growing,
    // and the ticks since without growth.
    QString currentNewFile;
    uint64_t currentNewFileLength = 0;
    int64_t newFileFinishedCounter = 0;

private:
    void forgetWatchedFile();
    // Looks for the first new recording; true when one is now watched.
    bool scan(const QString &folder, QString &status);

    const WatcherFileSystem &fs;
};
