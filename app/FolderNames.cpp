/*
 * Lists a folder's entries and sorts their names by whether Qt can turn the raw bytes into a
 * QString and back unchanged. Names that survive the round trip can be used to reach the file
 * again; the others are kept apart in a readable form with the bad bytes escaped.
 */
#include "app/FolderNames.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <dirent.h>

std::optional<FolderNames> listFolderNames(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    FolderNames listing;
    bool failed = false;
    for (;;) {
        // readdir() returns null both at the end and on failure, and only a changed errno tells
        // them apart.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        if (const auto name = decodedName(raw))
            listing.names << *name;
        else
            listing.undecodable << undecodableName(raw);
    }
    ::closedir(dir);
    // A partial listing is dropped, so that callers do not take unread entries for absent ones.
    if (failed)
        return std::nullopt;
    return listing;
}

std::optional<QString> decodedName(const QByteArray &raw)
{
    // Nearly every recorder names its files in ASCII, which always comes
    // back the same: a folder of a year's recordings is listed every second.
    if (std::all_of(raw.cbegin(), raw.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(raw);
    QString name = QFile::decodeName(raw);
    if (QFile::encodeName(name) != raw)
        return std::nullopt;
    return name;
}

QString undecodableName(const QByteArray &raw)
{
    QString out;
    for (qsizetype i = 0; i < raw.size();) {
        const auto lead = static_cast<unsigned char>(raw[i]);
        // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte gives 0.
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x06 ? 2
                           : (lead >> 4) == 0x0E ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        if (length > 0 && i + length <= raw.size()) {
            // Overlong forms and surrogates do not come back the same.
            const QByteArray piece = raw.mid(i, length);
            const QString text = QString::fromUtf8(piece);
            if (text.toUtf8() == piece) {
                out += text;
                i += length;
                continue;
            }
        }
        // Only this one byte is escaped and the scan resumes at the next, so the bytes 61 FF 62
        // become a\xffb.
        out += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
        ++i;
    }
    return out;
}
