#pragma once

// Runs a helper program (the signal generator) to its end. Not QProcess: on
// Linux it starts the child with a clone() that shares the parent's memory
// until the exec, and under ThreadSanitizer the child then changes the
// sanitizer's record of the calling thread, whose locks and joins go unseen
// from there on, so that every later access looks like a race. posix_spawn
// starts the child without involving the sanitizer.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

struct ChildRun {
    int exitCode = -1;  // -1: not started, killed, or gave up on
    std::string errors; // what it wrote on stderr, or why it did not run
};

// Gives up on a child that writes nothing and does not end for `waitMs`,
// and kills it.
inline ChildRun runToEnd(const QString &program, const QStringList &arguments, int waitMs = 300000)
{
    ChildRun run;
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString &a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        run.errors = "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(errPipe[0]);
        run.errors = "cannot start " + args[0].toStdString();
        return run;
    }
    pollfd p{errPipe[0], POLLIN, 0};
    bool gaveUp = false;
    for (;;) {
        if (::poll(&p, 1, waitMs) <= 0) {
            ::kill(pid, SIGKILL);
            gaveUp = true;
            run.errors += "\n(gave up waiting)";
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(errPipe[0], buf, sizeof buf);
        if (n <= 0)
            break;
        run.errors.append(buf, size_t(n));
    }
    ::close(errPipe[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && !gaveUp)
        run.exitCode = WEXITSTATUS(status);
    return run;
}
