// Decode requests from a local peer, as arbitrary bytes: a request is read
// only from four fields, its frequency holds no control characters, and a
// path that can name no recording says why.

#include "fuzz_check.h"
#include "recordings/IpcRequest.h"

#include <QDir>
#include <QFile>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // Requests read together are told apart without losing or changing a byte.
    const QList<QByteArray> split = splitIpcRequests(bytes);
    FUZZ_CHECK(split.join() == bytes);
    if (split.size() > 1)
        for (const QByteArray &piece : split)
            FUZZ_CHECK(parseIpcRequest(piece).has_value());
    const std::optional<IpcRequest> request = parseIpcRequest(bytes);
    if (!request)
        return 0;
    FUZZ_CHECK(bytes.count('\t') == 3);
    for (const QChar c : request->frequency)
        FUZZ_CHECK(c.category() != QChar::Other_Control && c.category() != QChar::Separator_Line &&
                   c.category() != QChar::Separator_Paragraph);
    FUZZ_CHECK(std::isfinite(request->startTime));
    if (!request->pathProblem)
        FUZZ_CHECK(QDir::isAbsolutePath(request->path) && !request->path.contains(QChar(u'\0')) &&
                   QFile::encodeName(request->path) == bytes.split('\t')[3]);
    else
        FUZZ_CHECK(!request->pathProblem->message.isEmpty());
    return 0;
}
