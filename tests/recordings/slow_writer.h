#pragma once

// A recorder in a child process that writes a recording in chunks and pauses
// after each chunk until the test lets it go on, so the test can look at the
// file as often as it likes while the writer is in the middle of it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

class SlowWriter {
public:
    enum class Style {
        // Keeps the file open throughout: a header with placeholder lengths
        // (0), fixed just before it closes the file.
        HoldsOpen,
        // Opens and closes the file for each chunk; the header declares the
        // final length from the first chunk on.
        ReopensEachChunk,
    };

    // `recording` is the finished file, with a 44-byte header.
    SlowWriter(const QString &path, const QByteArray &recording, int chunks, Style style)
        : style(style), recording(recording)
    {
        native = QFile::encodeName(path);
        placeholder = recording.left(44);
        std::memset(placeholder.data() + 4, 0, 4);
        std::memset(placeholder.data() + 40, 0, 4);
        const qsizetype data = recording.size() - 44;
        for (int i = 0; i < chunks; ++i)
            bounds.push_back(44 + data * i / chunks);
        bounds.push_back(recording.size());
        bounds.front() = 0;
        if (::pipe(written) != 0 || ::pipe(goOnPipe) != 0)
            ADD_FAILURE() << "no pipe";
        pid = ::fork();
        if (pid == 0)
            ::_exit(run());
        ::close(written[1]);
        ::close(goOnPipe[0]);
    }
    ~SlowWriter()
    {
        ::close(goOnPipe[1]); // a writer still waiting gives up
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        ::close(written[0]);
    }

    int chunks() const { return int(bounds.size()) - 1; }

    // Waits until the writer has written its next chunk (and is pausing, or
    // about to close the file after the last).
    bool chunkWritten()
    {
        pollfd p{written[0], POLLIN, 0};
        char c = 0;
        return ::poll(&p, 1, 120000) == 1 && ::read(written[0], &c, 1) == 1;
    }
    void goOn()
    {
        const char c = 'g';
        EXPECT_EQ(::write(goOnPipe[1], &c, 1), 1);
    }
    // Waits for the writer to finish: true when it wrote everything.
    bool finished()
    {
        int status = 0;
        const bool ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        pid = -1;
        return ok;
    }

private:
    // In the child: system calls only.
    int run()
    {
        ::close(written[0]);
        ::close(goOnPipe[1]);
        int fd = -1;
        for (int i = 0; i < chunks(); ++i) {
            if (fd < 0)
                fd = ::open(native.constData(), O_WRONLY | O_CREAT | (i == 0 ? O_TRUNC : O_APPEND), 0644);
            if (fd < 0)
                return 2;
            const char *from = recording.constData() + bounds[size_t(i)];
            qsizetype size = bounds[size_t(i) + 1] - bounds[size_t(i)];
            if (i == 0 && style == Style::HoldsOpen) {
                if (!put(fd, placeholder.constData(), 44))
                    return 3;
                from += 44;
                size -= 44;
            }
            if (!put(fd, from, size))
                return 3;
            if (style == Style::ReopensEachChunk) {
                ::close(fd);
                fd = -1;
            }
            const char c = 'w';
            if (::write(written[1], &c, 1) != 1)
                return 4;
            char go = 0;
            if (i + 1 < chunks() && ::read(goOnPipe[0], &go, 1) != 1)
                return 5;
        }
        if (style == Style::HoldsOpen) {
            if (::pwrite(fd, recording.constData(), 44, 0) != 44)
                return 6;
            ::close(fd);
        }
        return 0;
    }
    static bool put(int fd, const char *data, qsizetype size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size_t(size));
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

    Style style;
    QByteArray recording, placeholder, native;
    std::vector<qsizetype> bounds;
    int written[2] = {-1, -1};
    int goOnPipe[2] = {-1, -1};
    pid_t pid = -1;
};
