// The library's log: lines collected from every thread and handed to the
// application in whole lines. The backlog is bounded; the oldest lines go
// first when nobody collects them.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace vantrel {

class Syslog {
public:
    static constexpr size_t kBacklog = 1 << 20;

    static Syslog &instance();
    void log(const std::string &message);
    // Copies at most capacity - 1 bytes of whole lines and a NUL; what is
    // copied is removed.
    size_t take(char *buffer, size_t capacity);
    size_t backlog();

private:
    std::mutex mutex_;
    std::string text_;
    size_t dropped_ = 0;
};

void logf(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace vantrel
