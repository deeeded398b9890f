#include "app/SaveFile.h"

#include <QFileInfo>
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

bool existsOrIsLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString freeNameBeside(const QString &path, const QString &suffix)
{
    QString candidate = path + suffix;
    for (int n = 2; existsOrIsLink(candidate); ++n)
        candidate = path + suffix + QStringLiteral(".%1").arg(n);
    return candidate;
}
