#pragma once

// The binary settings file: fixed-width little-endian numbers, one-byte flags
// and texts with a length byte, in one fixed order, no header. The reader
// relies on that order alone; a file that ends early reads as zeros from there.

#include "app/SettingsModel.h"

#include <QByteArray>
#include <QString>

namespace SettingsFile {

inline const char *const SettingsFolderName = "QXV ALE";
inline const char *const SettingsFileName = "QXV ALE Prefs";
constexpr int ReservedPrefixInts = 1000;
constexpr int EmptyFileSize = 5956;
// A text is stored as a length byte and at most this many UTF-8 bytes.
constexpr int MaxTextBytes = 255;
// A valid file is under 70 KB: anything larger is not one of ours.
constexpr qint64 MaxFileSize = 1024 * 1024;

QByteArray encode(const SettingsModel &model);
// Reads the fields over `model`, each through its load rule.
void decode(const QByteArray &bytes, SettingsModel &model);

enum class ReadOutcome {
    Loaded,
    NoFile,
    // Not a regular file, larger than MaxFileSize, or a read that failed.
    CouldNotOpen,
    // Empty, or ending inside the reserved block: no version wrote such a file.
    HoldsNoSettings,
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::NoFile;
    QString path;    // the file read, or that could not be used
    QString problem; // why it could not be used
    // Where the first write keeps the file that could not be used, so that a
    // passing fault loses no setting; empty when the write leaves it alone.
    QString backupPath;
};

// `dataFolder` is the user's application-data folder; the settings live in
// its "QXV ALE" subfolder, with the file directly in `dataFolder` as a
// fallback for reading. Creates the subfolder. With no file, or one that
// cannot be used, the model gets the defaults. The callsign folder fix-up
// runs in every case.
ReadResult read(SettingsModel &model, const QString &dataFolder, const QString &documentsFolder);

// What the user is told after a read; empty when there is nothing to tell.
QString readMessage(const ReadResult &result);

// Writes the whole file atomically: on failure the previous file stays and
// `error` says why. With `keepFirstAs`, whatever is at the settings path is
// first moved to that name (or the next free one beside it).
bool write(const SettingsModel &model, const QString &dataFolder, QString *error,
           const QString &keepFirstAs = QString());

QString settingsFilePath(const QString &dataFolder);

// Moves `path` to `backup`, or to the next free name beside `path` when
// `backup` is taken, even when another program takes it at that very moment:
// nothing already there is ever replaced. The name it went to, or empty with
// `error` set.
QString keepAside(const QString &path, const QString &backup, int &error);

} // namespace SettingsFile
