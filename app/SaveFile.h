#pragma once

#include <QByteArray>
#include <QString>

// Writes a whole file in one go through a temporary beside it: either the new
// bytes are all there afterwards, or the old file is left as it was. Returns
// an empty text on success, else why it failed.
QString saveWholeFile(const QString &path, const QByteArray &bytes);
