/*
 * Stamps messages with UTC time and gathers them in one mutex-guarded string, from which a reader
 * takes whole lines; overflow drops the oldest.
 */
#include "syslog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vantrel {

Syslog &Syslog::instance()
{
    static Syslog log;
    return log;
}

void Syslog::log(const std::string &message)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
    std::string line = stamp;
    // Line breaks and NULs become spaces, so each message stays one line.
    for (char c : message)
        line.push_back(c == '\n' || c == '\r' || c == '\0' ? ' ' : c);
    line.push_back('\n');

    std::lock_guard<std::mutex> lock(mutex_);
    text_ += line;
    if (text_.size() > kBacklog) {
        // Cuts after the first newline at or past the excess, so what stays begins on a line and
        // is shorter than kBacklog.
        size_t cut = text_.find('\n', text_.size() - kBacklog);
        cut = cut == std::string::npos ? text_.size() : cut + 1;
        text_.erase(0, cut);
        ++dropped_;
    }
}

size_t Syslog::take(char *buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (dropped_) {
        // Said once per collection, so the reader knows lines are missing.
        std::string note = "log backlog full: older lines dropped\n";
        dropped_ = 0;
        text_.insert(0, note);
    }
    size_t n = std::min(text_.size(), capacity - 1);
    // Backs up to the last newline that fits: for "ab\ncd\n" and capacity 6, n goes from 5 to 3.
    // If the first line does not fit, n is 0 and the text stays.
    if (n < text_.size()) {
        size_t end = n == 0 ? std::string::npos : text_.rfind('\n', n - 1);
        n = end == std::string::npos ? 0 : end + 1;
    }
    std::memcpy(buffer, text_.data(), n);
    buffer[n] = '\0';
    text_.erase(0, n);
    return n;
}

size_t Syslog::backlog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.size();
}

void logf(const char *format, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    // Longer messages are cut to 1023 bytes.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    Syslog::instance().log(buf);
}

} // namespace vantrel
