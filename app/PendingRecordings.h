#pragma once

// The recordings the program had not yet decoded when it quit, kept in a
// small file beside the settings so that the next run takes them up: those
// in the queue (the one being decoded first, from its start) and those found
// new in the watched folder and not yet handed to the queue. The file is
// read once at start-up and removed, so that a run that ends without quitting
// (a crash, a power cut) never decodes them a second time after they were
// taken up.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct PendingRecordings {
    QStringList queued;
    // The first queued one was being decoded: it is decoded again from its start.
    bool firstWasDecoding = false;
    QStringList watched;

    bool isEmpty() const { return queued.isEmpty() && watched.isEmpty(); }

    // The file's path, beside the settings file in the data folder.
    static QString filePath(const QString &dataFolder);

    QByteArray toBytes() const;
    // The lists from a file's bytes; nothing, and why, when they are not such a file.
    static std::optional<PendingRecordings> fromBytes(const QByteArray &bytes, QString &problem);

    // Writes the file, with the lists another copy of the program left there
    // since this one started; removes it when there is nothing to keep. An
    // empty text, or what the user must be told.
    QString save(const QString &dataFolder) const;

    // What the latest run left, read and then removed. A file that cannot be
    // read or removed is renamed aside with ".bad" (so that it is neither
    // lost nor read again), and `problem` says why.
    static PendingRecordings take(const QString &dataFolder, QString &problem);

    // The most the file may hold: a backlog of many thousands of paths.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
};
