#pragma once

// A FIFO that notices being opened for reading. A thread keeps trying to
// open its writing end, which succeeds only while a reader holds it open:
// that records the reader, and frees a reader stuck in a blocking open, so
// code that waits on a FIFO fails its test instead of hanging it. Nothing
// here waits for a time to pass.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class WatchedFifo {
public:
    explicit WatchedFifo(const QString &path) : native(QFile::encodeName(path))
    {
        made = ::mkfifo(native.constData(), 0600) == 0;
        if (made)
            watcher = std::thread([this] { watch(); });
    }
    ~WatchedFifo()
    {
        stop = true;
        if (watcher.joinable())
            watcher.join();
    }
    WatchedFifo(const WatchedFifo &) = delete;
    WatchedFifo &operator=(const WatchedFifo &) = delete;

    bool exists() const { return made; }
    // Whether anything has opened the FIFO for reading and kept it open.
    bool openedForReading() const { return opened; }

private:
    void watch()
    {
        while (!stop) {
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    QByteArray native;
    bool made = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> opened{false};
    std::thread watcher;
};
