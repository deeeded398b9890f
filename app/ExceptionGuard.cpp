#include "app/ExceptionGuard.h"

#include <QDebug>

namespace guard {
namespace {
Reporter &currentReporter()
{
    static Reporter reporter;
    return reporter;
}
} // namespace

Reporter setReporter(Reporter reporter)
{
    Reporter previous = std::move(currentReporter());
    currentReporter() = std::move(reporter);
    return previous;
}

void report(const QString &where, const QString &what)
{
    qWarning().noquote() << "Error in" << where << ":" << what;
    if (currentReporter()) {
        // A reporter that throws must not take the program down with it.
        try {
            currentReporter()(where, what);
        } catch (...) {
            qWarning() << "The error reporter failed";
        }
    }
}

bool call(const char *where, const std::function<void()> &f)
{
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        report(QString::fromUtf8(where), QString::fromUtf8(e.what()));
    } catch (...) {
        report(QString::fromUtf8(where), QStringLiteral("unknown error"));
    }
    return false;
}

} // namespace guard
