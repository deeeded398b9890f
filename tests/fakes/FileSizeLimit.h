#pragma once

// A full disk for this process alone, root included: while it lives, every
// write past `bytes` into a file fails with EFBIG (the signal such a write
// would raise is ignored meanwhile).

#include <csignal>

#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
            return;
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        held = true;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Whether the limit holds now.
    bool active() const { return set && held; }
    // Writes of any size again; true when the old limit is back.
    bool lift()
    {
        if (!held)
            return true;
        held = false;
        const bool restored = !set || ::setrlimit(RLIMIT_FSIZE, &saved) == 0;
        std::signal(SIGXFSZ, previousHandler);
        return restored;
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
    bool set = false;
    bool held = false;
};
