#include "app/ExceptionGuard.h"

#include <QDebug>

#include <utility>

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

namespace {
// The exception that the innermost passOn() waits for; null outside one.
thread_local std::exception_ptr *passedOn = nullptr;

// True when a passOn() takes the exception being handled.
bool passOnCurrent()
{
    if (!passedOn)
        return false;
    if (!*passedOn)
        *passedOn = std::current_exception();
    return true;
}
} // namespace

bool call(const char *where, const std::function<void()> &f)
{
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        if (!passOnCurrent())
            report(QString::fromUtf8(where), QString::fromUtf8(e.what()));
    } catch (...) {
        if (!passOnCurrent())
            report(QString::fromUtf8(where), QStringLiteral("unknown error"));
    }
    return false;
}

void passOn(const std::function<void()> &f)
{
    std::exception_ptr caught;
    std::exception_ptr *const outer = std::exchange(passedOn, &caught);
    try {
        f();
    } catch (...) {
        passedOn = outer;
        throw;
    }
    passedOn = outer;
    if (caught)
        std::rethrow_exception(caught);
}

} // namespace guard
