#pragma once

// What the update check says to the update server and how it reads the
// answer. No network here: the query text, the rule that turns a reply into
// "newest", "a newer version" or "unusable", and the number stored when the
// user skips a version.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace UpdateCheckText {

// The most of a reply that is read; the rest is never fetched.
constexpr qsizetype MaxReplyBytes = 4096;

// The largest skipped version the settings file can hold (an unsigned 32-bit field).
constexpr int64_t MaxSkippedVersion = 4294967295LL;

inline const QString QueryPath = QStringLiteral("/version/versionb.html?p=");

struct QueryInput {
    int programNumber = 0;
    int majorVersion = 0;
    int minorVersion = 0;
    int bugVersion = 0;
    int64_t lastUpdateCheckVersion = 0; // the skipped version's digits, 0 for none
    QString osLetter;
    QString osProductVersion; // as the system reports it: "11.2", "22.04", "unknown"
};

// The query's four fields, each already cut to its width.
struct UpdateCheckQuery {
    QString programNumber; // four digits
    QString version;       // at most three characters
    QString OS;            // one letter
    QString osVersion;     // four digits
    QString text() const { return programNumber + version + OS + osVersion; }
};

UpdateCheckQuery makeQuery(const QueryInput &input);

// The system version's major and minor number, two digits each; "0000" when
// the text holds no version number.
QString osVersionField(const QString &productVersion);

struct UpdateCheckReply {
    enum class Verdict {
        Latest,     // the running (or skipped) version is the newest
        NewVersion, // `version` is on offer
        Unusable,   // no answer to act on; `problem` says why
    };
    Verdict verdict = Verdict::Unusable;
    QString version;
    QString problem;
};

// `body` is at most MaxReplyBytes long; `cut` says that more followed.
UpdateCheckReply readReply(int httpStatus, const QByteArray &body, bool cut);

// The number stored when the user skips `version`: its leading digits once
// the dots are gone (1.0.2 gives 102, 2.0b3 gives 20), 0 when it does not
// begin with one, at most MaxSkippedVersion.
int64_t skipNumber(const QString &version);

QString offerMessage(const QString &version);

} // namespace UpdateCheckText
