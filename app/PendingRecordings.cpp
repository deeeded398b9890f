#include "app/PendingRecordings.h"

#include "app/RegularFile.h"
#include "app/SaveFile.h"
#include "app/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

const char *const FileName = "Recordings Not Yet Decoded.json";
const char *const Format = "vantrel-ale-recordings-not-yet-decoded";

QJsonArray toArray(const QStringList &paths)
{
    QJsonArray a;
    for (const QString &p : paths)
        a.append(p);
    return a;
}

bool fromArray(const QJsonValue &value, QStringList &paths)
{
    if (value.isUndefined())
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString() || v.toString().isEmpty())
            return false;
        paths.append(v.toString());
    }
    return true;
}

} // namespace

QString PendingRecordings::filePath(const QString &dataFolder)
{
    return QFileInfo(SettingsFile::settingsFilePath(dataFolder)).dir().filePath(QString::fromLatin1(FileName));
}

QByteArray PendingRecordings::toBytes() const
{
    QJsonObject o;
    o.insert(QStringLiteral("format"), QString::fromLatin1(Format));
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("queued"), toArray(queued));
    o.insert(QStringLiteral("firstWasDecoding"), firstWasDecoding);
    o.insert(QStringLiteral("watched"), toArray(watched));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<PendingRecordings> PendingRecordings::fromBytes(const QByteArray &bytes, QString &problem)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        problem = QStringLiteral("it is not valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    if (!doc.isObject() || o.value(QStringLiteral("format")).toString() != QLatin1String(Format)) {
        problem = QStringLiteral("it is not a list of recordings written by this program");
        return std::nullopt;
    }
    if (o.value(QStringLiteral("version")).toInt() != 1) {
        problem = QStringLiteral("it was written by another version of this program");
        return std::nullopt;
    }
    PendingRecordings r;
    if (!fromArray(o.value(QStringLiteral("queued")), r.queued) ||
        !fromArray(o.value(QStringLiteral("watched")), r.watched)) {
        problem = QStringLiteral("its lists hold something other than paths");
        return std::nullopt;
    }
    r.firstWasDecoding = !r.queued.isEmpty() && o.value(QStringLiteral("firstWasDecoding")).toBool();
    return r;
}

QString PendingRecordings::save(const QString &dataFolder) const
{
    const QString path = filePath(dataFolder);
    // Another copy of the program that quit since this one started may have
    // left a list of its own: both are kept.
    QString leftProblem;
    const PendingRecordings left = take(dataFolder, leftProblem);
    PendingRecordings all = left;
    all.firstWasDecoding = left.queued.isEmpty() ? firstWasDecoding : left.firstWasDecoding;
    for (const QString &p : queued)
        if (!left.queued.contains(p))
            all.queued.append(p);
    for (const QString &p : watched)
        if (!left.watched.contains(p))
            all.watched.append(p);
    QString failure;
    if (!all.isEmpty()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        failure = saveWholeFile(path, all.toBytes());
    }
    if (!failure.isEmpty())
        return QStringLiteral("Could not keep the list of recordings not yet decoded in %1: %2. They are not "
                              "taken up at the next start.")
            .arg(path, failure);
    return leftProblem;
}

PendingRecordings PendingRecordings::take(const QString &dataFolder, QString &problem)
{
    problem.clear();
    const QString path = filePath(dataFolder);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    QByteArray bytes;
    QString why = RegularFile::read(path, MaxFileSize, QStringLiteral("a list of recordings"), bytes);
    std::optional<PendingRecordings> taken;
    if (why.isEmpty())
        taken = fromBytes(bytes, why);
    QFile file(path);
    if (taken && file.remove())
        return *taken;
    if (taken)
        why = QStringLiteral("it cannot be removed once read (%1), so it would be taken up again at every "
                             "start")
                  .arg(file.errorString());
    // Kept for the user to look at, under a name that is not read again.
    QString aside = path + QStringLiteral(".bad");
    for (int n = 2; QFileInfo(aside).exists() || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".bad.%1").arg(n);
    problem = QFile::rename(path, aside)
                  ? QStringLiteral("%1 could not be taken up: %2. It is kept as %3").arg(path, why, aside)
                  : QStringLiteral("%1 could not be taken up: %2").arg(path, why);
    return {};
}
