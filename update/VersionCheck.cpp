/*
 * Runs one update check from request to answer. CheckForLatestVersion builds the query and starts
 * the request, after which reply signals and a deadline timer drive everything. Data gathers in
 * body through readSome, and the check ends once, in either complete, which hands the reply on to
 * be judged and perhaps offered, or fail, which only logs. Both set done, so a signal that arrives
 * later finds nothing to do, and both end in deleteLater, so the object must live on the heap.
 */
#include "update/VersionCheck.h"

#include "app/App.h"
#include "app/Dialogs.h"
#include "app/ExceptionGuard.h"
#include "dsp/SyslogWindow.h"
#include "update/UpdateCheckText.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

namespace {

#ifdef Q_OS_MACOS
const QString OsLetter = QStringLiteral("M");
#else
const QString OsLetter = QStringLiteral("L");
#endif

void logFailure(const QString &why)
{
    SyslogWindow::instance()->strBuf.append(QStringLiteral("Update check failed: ") + why);
}

} // namespace

VersionCheck::~VersionCheck()
{
    dropReply();
}

void VersionCheck::Event_PageReceived(int httpStatus, const QByteArray &replyBody, bool replyCut)
{
    using UpdateCheckText::UpdateCheckReply;
    const UpdateCheckReply reply = UpdateCheckText::readReply(httpStatus, replyBody, replyCut);
    switch (reply.verdict) {
    case UpdateCheckReply::Verdict::Latest:
        return;
    case UpdateCheckReply::Verdict::Unusable:
        logFailure(reply.problem);
        return;
    case UpdateCheckReply::Verdict::NewVersion:
        break;
    }

    const Dialogs::Button pressed = Dialogs::current().ask(
        Dialogs::Icon::Note, UpdateCheckText::offerMessage(reply.version), QString(), QStringLiteral("Yes"),
        QStringLiteral("Skip This Version"), QStringLiteral("Not Now"));
    switch (pressed) {
    case Dialogs::Button::Action: {
        // Only the page we were given is opened: an address in the reply could lead anywhere.
        const auto &open = app().environment().openUrl;
        if (!open || !open(QUrl(downloadUrl)))
            Dialogs::current().message(QStringLiteral("Could not open the download page ") + downloadUrl);
        break;
    }
    case Dialogs::Button::Alternate:
        // 1.0.2 is stored as 102, and the next check passes that number to makeQuery along with
        // the running version.
        app().lastUpdateCheckVersion = UpdateCheckText::skipNumber(reply.version);
        break;
    case Dialogs::Button::Cancel:
        break;
    }
}

void VersionCheck::CheckForLatestVersion(int number, const QString &url)
{
    const App &a = app();
    const App::Environment &env = a.environment();
    const UpdateCheckText::UpdateCheckQuery query =
        UpdateCheckText::makeQuery({number, App::MajorVersion, App::MinorVersion, App::BugVersion,
                                    a.lastUpdateCheckVersion, OsLetter, QSysInfo::productVersion()});
    OS = query.OS;
    osVersion = query.osVersion;
    // Kept in a member because the answer arrives after this call has returned, and only then is
    // the page opened.
    downloadUrl = url;
    version = query.version;
    programNumber = query.programNumber;

    const QUrl server(env.updateServer, QUrl::StrictMode);
    // Refusing here means neither reply nor deadline exists yet; fail and dropReply cope with both
    // being null.
    if (!serverAllowed(server, env.updateServerMayBeLoopbackHttp)) {
        fail(QStringLiteral("the update server address %1 is not an https address").arg(env.updateServer));
        return;
    }
    scheme = server.scheme();
    QNetworkRequest request(
        QUrl(env.updateServer + UpdateCheckText::QueryPath + query.text(), QUrl::StrictMode));
    // Each redirect is looked at: none may leave the scheme we started with.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);

    auto *network = new QNetworkAccessManager(this);
    reply = network->get(request);
    // Qt stops reading from the connection once this much waits unread.
    reply->setReadBufferSize(UpdateCheckText::MaxReplyBytes + 1);
    connect(reply, &QNetworkReply::readyRead, this,
            guarded("VersionCheck.ReadyRead", [this] { readSome(); }));
    connect(reply, &QNetworkReply::finished, this,
            guarded("VersionCheck.Finished", [this] { replyFinished(); }));
    connect(reply, &QNetworkReply::redirected, this,
            guarded("VersionCheck.Redirected", [this](const QUrl &to) { redirected(to); }));

    // One deadline for the whole exchange: a server that trickles its answer
    // cannot hold the check open any longer than one that stays silent.
    deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this,
            guarded("VersionCheck.Deadline", [this, ms = env.updateTimeout] {
                // Dividing by 1000.0 keeps fractions: a count of 2500 is reported as 2.5 s.
                fail(QStringLiteral("no answer within %1 s").arg(ms.count() / 1000.0));
            }));
    deadline->start(env.updateTimeout);
}

bool VersionCheck::serverAllowed(const QUrl &server, bool loopbackHttpAllowed)
{
    if (!server.isValid() || server.host().isEmpty())
        return false;
    if (server.scheme() == QLatin1String("https"))
        return true;
    return loopbackHttpAllowed && server.scheme() == QLatin1String("http") &&
           QHostAddress(server.host()).isLoopback();
}

void VersionCheck::readSome()
{
    if (done || !reply)
        return;
    // Asks for one byte beyond the limit, which tells a full reply from an overlong one. With 4000
    // bytes held, at most 97 more are read: ending at 4096 is a whole reply, reaching 4097 proves
    // that more followed.
    body += reply->read(UpdateCheckText::MaxReplyBytes + 1 - body.size());
    if (body.size() > UpdateCheckText::MaxReplyBytes) {
        body.truncate(UpdateCheckText::MaxReplyBytes);
        cut = true;
        complete();
    }
}

void VersionCheck::replyFinished()
{
    if (done || !reply)
        return;
    // Collects what is still unread; this may itself hit the limit and complete the check, hence
    // the second look at done.
    readSome();
    if (done)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP response the status is 0, so a refused connection counts as a failure here,
    // while a 404 goes on to complete.
    const bool httpError = status >= 300;
    // An answer with an error status is still an answer; anything else that
    // went wrong (no connection, a transfer broken off) leaves nothing to read.
    if (reply->error() != QNetworkReply::NoError && !httpError) {
        fail(reply->errorString());
        return;
    }
    complete();
}

void VersionCheck::redirected(const QUrl &to)
{
    if (done || !reply)
        return;
    // Any change of scheme ends the check, http to https included. Under the user-verified policy
    // a redirect is followed only once redirectAllowed is emitted.
    if (to.scheme().compare(scheme, Qt::CaseInsensitive) != 0) {
        fail(QStringLiteral("the server redirected to another scheme: %1").arg(to.toDisplayString()));
        return;
    }
    emit reply->redirectAllowed();
}

void VersionCheck::complete()
{
    done = true;
    // Must be read before dropReply clears the pointer.
    const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    dropReply();
    guard::call("VersionCheck.PageReceived", [&] { Event_PageReceived(status, body, cut); });
    deleteLater();
}

void VersionCheck::fail(const QString &why)
{
    if (done)
        return;
    done = true;
    dropReply();
    logFailure(why);
    deleteLater();
}

void VersionCheck::dropReply()
{
    if (deadline)
        deadline->stop();
    if (!reply)
        return;
    // Disconnecting comes first because abort emits finished at once, which would otherwise call
    // back into this object.
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    // Deletion is deferred since this can run inside one of the reply's own signals.
    reply->deleteLater();
    reply = nullptr;
}
