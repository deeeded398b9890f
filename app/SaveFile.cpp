#include "app/SaveFile.h"

#include <QSaveFile>

#include <algorithm>

QString saveWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write (a full disk, a size limit) shows up
    // here rather than being lost in a flush that commit() does not check.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    const qint64 written = file.write(bytes);
    if (written != bytes.size() || file.size() != bytes.size()) {
        const QString why = written < 0 ? file.errorString()
                                        : QStringLiteral("only %1 of its %2 bytes could be written")
                                              .arg(std::min(written, file.size()))
                                              .arg(bytes.size());
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}
