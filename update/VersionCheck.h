#pragma once

// The check for a newer version, made once at start-up: one GET to the update
// server, and an offer to open the download page when a newer version is
// named. A failure of any kind bothers nobody: it is one line in the library
// log window, and the next start asks again.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;
class QTimer;
class QUrl;

class VersionCheck : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VersionCheck() override;

    QString OS;
    QString version;
    QString osVersion;
    QString programNumber;
    QString downloadUrl;

    // The whole reply (at most the first few kilobytes of its body, `cut`
    // when more followed) has arrived: offers the version it names, if any.
    void Event_PageReceived(int httpStatus, const QByteArray &body, bool cut);
    // Starts the query and returns at once; the object deletes itself when done.
    void CheckForLatestVersion(int programNumber, const QString &downloadUrl);

    // Whether the update check may ask `server`: only https, unless the
    // environment lets a test use plain http to its own machine.
    static bool serverAllowed(const QUrl &server, bool loopbackHttpAllowed);

private:
    void readSome();
    void replyFinished();
    void redirected(const QUrl &to);
    // Hands what was read to the reply handler, then goes.
    void complete();
    void fail(const QString &why);
    void dropReply();

    QPointer<QNetworkReply> reply;
    QTimer *deadline = nullptr;
    QString scheme;
    QByteArray body;
    bool cut = false;
    bool done = false;
};
