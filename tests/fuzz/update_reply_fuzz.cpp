// The update check's reading of a server's reply, and the query built from
// what the settings file and the system report: whatever a broken or hostile
// server sends is either a verdict or a reason, and the query keeps its widths.

#include "fuzz_check.h"
#include "update/UpdateCheckText.h"

#include <QtEndian>

using namespace UpdateCheckText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7)
        return 0;
    const int status = int(qFromLittleEndian<int16_t>(data));
    const bool cut = data[2] & 1;
    const int64_t skipped = qFromLittleEndian<uint32_t>(data + 3);
    const QByteArray body(reinterpret_cast<const char *>(data + 7),
                          std::min<qsizetype>(qsizetype(size - 7), MaxReplyBytes));

    const UpdateCheckReply reply = readReply(status, body, cut);
    switch (reply.verdict) {
    case UpdateCheckReply::Verdict::Unusable:
        FUZZ_CHECK(!reply.problem.isEmpty() && reply.version.isEmpty());
        break;
    case UpdateCheckReply::Verdict::Latest:
        FUZZ_CHECK(reply.problem.isEmpty());
        break;
    case UpdateCheckReply::Verdict::NewVersion: {
        FUZZ_CHECK(reply.problem.isEmpty() && !reply.version.isEmpty());
        FUZZ_CHECK(!reply.version.contains(u'<'));
        for (const QChar c : reply.version)
            FUZZ_CHECK(!c.isSpace());
        const int64_t n = skipNumber(reply.version);
        FUZZ_CHECK(n >= 0 && n <= MaxSkippedVersion);
        FUZZ_CHECK(offerMessage(reply.version).contains(reply.version));
        break;
    }
    }

    QueryInput input;
    input.programNumber = 1234;
    input.majorVersion = 1;
    input.lastUpdateCheckVersion = skipped;
    input.osLetter = QStringLiteral("L");
    input.osProductVersion = QString::fromUtf8(body.left(64));
    const UpdateCheckQuery q = makeQuery(input);
    FUZZ_CHECK(q.programNumber.size() == 4 && q.version.size() <= 3 && q.OS.size() == 1);
    FUZZ_CHECK(q.osVersion.size() == 4);
    for (const QChar c : q.osVersion + q.version)
        FUZZ_CHECK(c >= u'0' && c <= u'9');
    return 0;
}
