#pragma once

// Every handler (slot, timer, menu action, paint, socket event) runs inside
// guardedCall(): an exception ends that handler, is reported, and the event
// loop goes on. Nothing is ever thrown through Qt.

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

class VantrelError : public std::runtime_error {
public:
    explicit VantrelError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A library function (or the library itself) could not be found.
class FunctionNotFound : public VantrelError {
public:
    FunctionNotFound(const QString &function, const QString &library, const QString &reason = QString())
        : VantrelError(reason.isEmpty()
                           ? QStringLiteral("Function not found: %1 in %2").arg(function, library)
                           : QStringLiteral("Function not found: %1 (%2)").arg(function, reason)),
          functionName(function)
    {
    }
    QString functionName;
};

// A required object (a file, a text area) was missing.
class NilObjectException : public VantrelError {
public:
    using VantrelError::VantrelError;
};

// Reading or writing a file failed.
class IOException : public VantrelError {
public:
    using VantrelError::VantrelError;
};

namespace guard {

// Receives every exception that a guard caught: where it happened and what it said.
using Reporter = std::function<void(const QString &where, const QString &what)>;

// Installs the reporter (the application shows the error; tests record it).
// Returns the previous one.
Reporter setReporter(Reporter reporter);
void report(const QString &where, const QString &what);

// Runs f; on an exception reports it and returns false.
bool call(const char *where, const std::function<void()> &f);

// Runs f, in which setting a control from code may run its guarded change
// handler. An exception that such a handler raises is not reported: the
// first one is rethrown once f returns, so that the caller stops as it would
// had it called the handler itself.
void passOn(const std::function<void()> &f);

} // namespace guard

namespace guard::detail {
template <typename F, typename R, typename... Args>
auto wrap(const char *where, F f, R (F::*)(Args...) const)
{
    return [where, f = std::move(f)](Args... args) {
        guard::call(where, [&] { f(std::forward<Args>(args)...); });
    };
}
} // namespace guard::detail

// Wraps a handler for connect(): the returned callable takes the same
// arguments as the handler (so Qt drops extra signal arguments as usual) and
// runs it inside the guard.
template <typename F> auto guarded(const char *where, F f)
{
    return guard::detail::wrap(where, std::move(f), &F::operator());
}
