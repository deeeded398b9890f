#pragma once

// The names in a folder as the system holds them. Qt's own listing leaves
// out, without a word, every name that is not valid UTF-8 (written by a
// program in another locale, or copied from another system): such a file
// cannot be opened by any name the program can hold, but the user must be
// told it is there.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct FolderNames {
    // In the folder's own order, "." and ".." left out.
    QStringList names;
    // The names that do not decode, shown by undecodableName.
    QStringList undecodable;
};

// None when the folder cannot be read.
std::optional<FolderNames> listFolderNames(const QString &folder);

// A file name or path as the program holds it; none when it is no valid
// UTF-8, so that no text the program holds names that file.
std::optional<QString> decodedName(const QByteArray &raw);

// A file name as near as text can show it: what decodes as UTF-8 as such,
// every other byte as \xNN.
QString undecodableName(const QByteArray &raw);
