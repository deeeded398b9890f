#include "recordings/IpcRequest.h"

#include "app/FolderNames.h"
#include "app/NumberText.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>

namespace {

QString singleLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control && c.category() != QChar::Separator_Line &&
            c.category() != QChar::Separator_Paragraph)
            out += c;
    return out;
}

std::optional<RecordingProblem> pathProblemOf(const QString &path)
{
    // A NUL would end the name early for the system, so another file than
    // the one shown could be opened.
    if (path.contains(QChar(u'\0')))
        return RecordingProblem{EINVAL, QStringLiteral("the path holds a NUL character")};
    if (!QDir::isAbsolutePath(path))
        return RecordingProblem{EINVAL, QStringLiteral("the path is not absolute")};
    return std::nullopt;
}

} // namespace

std::optional<IpcRequest> parseIpcRequest(const QByteArray &bytes)
{
    const QList<QByteArray> fields = bytes.split('\t');
    // Peers send the keyword in capitals; its letter case was never held against them.
    if (fields.size() != 4 ||
        QString::fromLatin1(fields[0]).compare(QLatin1String(IpcDemodRequest), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    IpcRequest request;
    request.frequency = singleLine(QString::fromUtf8(fields[1]));
    request.startTime = NumberText::leadingNumber(QString::fromLatin1(fields[2])).value_or(0.0);
    request.path = QFile::decodeName(fields[3]);
    request.pathProblem = pathProblemOf(request.path);
    // A path that is no valid UTF-8 names a file no name the program holds
    // can open: it is shown as near as text can show it, and said why.
    if (!request.pathProblem && !decodedName(fields[3])) {
        request.path = undecodableName(fields[3]);
        request.pathProblem = RecordingProblem{EILSEQ, QStringLiteral("the path is not valid UTF-8")};
    }
    return request;
}

QList<QByteArray> splitIpcRequests(const QByteArray &bytes)
{
    // The path is the last field and has no end of its own: another request
    // shows only as the keyword at the end of a path field, followed by the
    // three fields after it. A single request never reads as several, since
    // one with more than four fields is none.
    const QList<QByteArray> fields = bytes.split('\t');
    const qsizetype keywordSize = IpcDemodRequest.size();
    const auto isKeyword = [](const QByteArray &text) {
        return QString::fromLatin1(text).compare(QLatin1String(IpcDemodRequest), Qt::CaseInsensitive) == 0;
    };
    const qsizetype count = (fields.size() - 1) / 3;
    if (fields.size() <= 4 || (fields.size() - 1) % 3 != 0 || !isKeyword(fields[0]))
        return {bytes};
    for (qsizetype k = 1; k < count; ++k)
        if (fields[3 * k].size() < keywordSize || !isKeyword(fields[3 * k].right(keywordSize)))
            return {bytes};
    QList<QByteArray> requests;
    for (qsizetype k = 0; k < count; ++k) {
        const QByteArray keyword = k == 0 ? fields[0] : fields[3 * k].right(keywordSize);
        const QByteArray &path = fields[3 * k + 3];
        requests << keyword + '\t' + fields[3 * k + 1] + '\t' + fields[3 * k + 2] + '\t' +
                        (k + 1 < count ? path.chopped(keywordSize) : path);
    }
    return requests;
}
