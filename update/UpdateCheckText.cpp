/*
 * Builds the fields of an update query, interprets the server's answer and words the offer shown
 * to the user, all without network access or stored state. Versions are compared as numbers made
 * by joining their digits. A reply carries either a verdict or a problem text, decided by its
 * status and first word alone.
 */
#include "update/UpdateCheckText.h"

#include <QVersionNumber>

#include <algorithm>

namespace UpdateCheckText {

namespace {

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

UpdateCheckQuery makeQuery(const QueryInput &input)
{
    UpdateCheckQuery q;
    // Pads and cuts to four characters: 42 becomes 0042.
    q.programNumber = QStringLiteral("%1").arg(input.programNumber, 4, 10, QLatin1Char('0')).left(4);

    // Versions 4, 1 and 2 join to 412. The comparison uses the full number; the cut to three
    // characters comes after it.
    const QString running = QString::number(input.majorVersion) + QString::number(input.minorVersion) +
                            QString::number(input.bugVersion);
    // A skipped version newer than the running one is reported in its place,
    // so the server stops offering what the user turned down.
    q.version = input.lastUpdateCheckVersion > running.toLongLong()
                    ? QString::number(input.lastUpdateCheckVersion)
                    : running;
    q.version.truncate(3);

    q.OS = input.osLetter.left(1);
    q.osVersion = osVersionField(input.osProductVersion);
    return q;
}

// "10.15.7" gives 1015, and "14" gives 1400 because a missing minor part counts as 0. Text without
// a leading number gives 0000.
QString osVersionField(const QString &productVersion)
{
    const QVersionNumber v = QVersionNumber::fromString(productVersion);
    if (v.isNull())
        return QStringLiteral("0000");
    return (twoDigits(v.majorVersion()) + twoDigits(v.minorVersion())).left(4);
}

UpdateCheckReply readReply(int httpStatus, const QByteArray &body, bool cut)
{
    UpdateCheckReply r;
    if (httpStatus < 200 || httpStatus > 299) {
        r.problem = QStringLiteral("the server answered with status %1").arg(httpStatus);
        return r;
    }
    const QString text = QString::fromUtf8(body);
    qsizetype end = 0;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    const QString word = text.left(end);
    if (word.isEmpty()) {
        r.problem = text.isEmpty() ? QStringLiteral("the server's answer is empty")
                                   : QStringLiteral("the server's answer begins with white space");
        return r;
    }
    // A word that runs to the end of a cut body may itself be incomplete, so it must not pass as a
    // version.
    if (cut && end == text.size()) {
        r.problem =
            QStringLiteral("the server's answer begins with a word longer than %1 bytes").arg(MaxReplyBytes);
        return r;
    }
    if (word.contains(QLatin1Char('<'))) {
        r.problem = QStringLiteral("the server's answer is a web page");
        return r;
    }
    if (word.compare(QLatin1String("LATEST"), Qt::CaseInsensitive) == 0) {
        r.verdict = UpdateCheckReply::Verdict::Latest;
        return r;
    }
    r.verdict = UpdateCheckReply::Verdict::NewVersion;
    r.version = word;
    return r;
}

// Skips dots and stops at the first other non-digit: "4.1.3b2" gives 413, empty text 0. Capping at
// every step keeps long digit strings from overflowing.
int64_t skipNumber(const QString &version)
{
    int64_t n = 0;
    for (const QChar c : version) {
        if (c == QLatin1Char('.'))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        n = std::min(MaxSkippedVersion, n * 10 + (c.unicode() - '0'));
    }
    return n;
}

QString offerMessage(const QString &version)
{
    return QStringLiteral("A new version of this program, ") + version +
           QStringLiteral(", is now available. Would you like your web browser to open the download page "
                          "so you can get a copy?");
}

} // namespace UpdateCheckText
