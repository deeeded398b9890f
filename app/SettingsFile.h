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

QByteArray encode(const SettingsModel &model);
// Reads the fields over `model`, each through its load rule.
void decode(const QByteArray &bytes, SettingsModel &model);

enum class ReadOutcome { Loaded, NoFile, CouldNotOpen };

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::NoFile;
    QString path; // the file read, or that could not be opened
};

// `dataFolder` is the user's application-data folder; the settings live in
// its "QXV ALE" subfolder, with the file directly in `dataFolder` as a
// fallback for reading. Creates the subfolder. With no file, or one that
// cannot be opened, the model gets the defaults. The callsign folder fix-up
// runs in every case.
ReadResult read(SettingsModel &model, const QString &dataFolder, const QString &documentsFolder);

// Writes the whole file atomically: on failure the previous file stays and
// `error` says why.
bool write(const SettingsModel &model, const QString &dataFolder, QString *error);

QString settingsFilePath(const QString &dataFolder);

} // namespace SettingsFile
