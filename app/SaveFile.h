#pragma once

#include <QByteArray>
#include <QString>

// Writes a whole file in one go through a temporary beside it: either the new
// bytes are all there afterwards, or the old file is left as it was. Returns
// an empty text on success, else why it failed.
QString saveWholeFile(const QString &path, const QByteArray &bytes);

// Whether anything bears the name `path`, a link that leads nowhere included.
bool existsOrIsLink(const QString &path);

// A name beside `path` that nothing has yet, for a file kept aside:
// `path` + `suffix`, else with ".2", ".3" and so on after it.
QString freeNameBeside(const QString &path, const QString &suffix);
