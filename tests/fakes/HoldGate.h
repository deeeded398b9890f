#pragma once

// The common part of the test stand-ins that hold a call, as a share whose
// server went away holds it, until the test lets it go: every call through
// the gate is noted with its thread, and a pass waits while its key is held.
//
// A call on the GUI thread is never held, and no call is held for longer
// than Patience: where the code under test would wait for a held call, the
// test fails instead of hanging. Passing is const, with the record mutable,
// since the interfaces that the stand-ins play are const.

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class HoldGate {
public:
    // Far beyond what any test takes between holding and releasing, on any
    // machine; only reached when something waits for a held call.
    static constexpr std::chrono::minutes Patience{4};

    // Runs `call` as one pass keyed `key`, once the key is no longer held;
    // a held pass has come back when `call` has returned.
    template <typename Call> auto pass(const QString &key, Call &&call) const
    {
        const bool held = enter(key);
        const Back back{*this, held};
        return std::forward<Call>(call)();
    }
    // A call that is never held, noted only for its thread.
    void note() const
    {
        std::lock_guard lock(mutex);
        noteThread();
    }

    // hold() holds every pass; hold(key) the passes keyed `key`.
    void hold()
    {
        std::lock_guard lock(mutex);
        everyKey = true;
    }
    void hold(const QString &key)
    {
        std::lock_guard lock(mutex);
        heldKeys.insert(key);
    }
    void release()
    {
        std::lock_guard lock(mutex);
        everyKey = false;
        changed.notify_all();
    }
    void release(const QString &key)
    {
        std::lock_guard lock(mutex);
        heldKeys.erase(key);
        changed.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard lock(mutex);
        everyKey = false;
        heldKeys.clear();
        changed.notify_all();
    }

    // Until `n` passes have been held; false at once when a call came on
    // the GUI thread.
    bool waitHeld(int n) const
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, Patience, [&] { return heldCount >= n || onGui; }) && !onGui;
    }

    int passes() const
    {
        std::lock_guard lock(mutex);
        return int(passKeys.size());
    }
    // Passes that found their key held, on whichever thread.
    int heldSoFar() const
    {
        std::lock_guard lock(mutex);
        return heldCount;
    }
    bool everyHeldCameBack() const
    {
        std::lock_guard lock(mutex);
        return backCount == heldCount;
    }
    bool anyOnGuiThread() const
    {
        std::lock_guard lock(mutex);
        return onGui;
    }
    // The key of every pass, in order.
    std::vector<QString> keys() const
    {
        std::lock_guard lock(mutex);
        return passKeys;
    }
    // The thread of every call noted or passed, in order.
    std::vector<QThread *> threads() const
    {
        std::lock_guard lock(mutex);
        return callers;
    }

private:
    struct Back {
        const HoldGate &gate;
        bool held;
        ~Back()
        {
            if (!held)
                return;
            std::lock_guard lock(gate.mutex);
            ++gate.backCount;
        }
    };

    static bool isGui(const QThread *thread)
    {
        const QCoreApplication *app = QCoreApplication::instance();
        return app && thread == app->thread();
    }
    bool isHeld(const QString &key) const { return !gaveUp && (everyKey || heldKeys.contains(key)); }
    bool noteThread() const
    {
        QThread *thread = QThread::currentThread();
        callers.push_back(thread);
        const bool gui = isGui(thread);
        onGui = onGui || gui;
        changed.notify_all();
        return gui;
    }
    // Whether the pass was held.
    bool enter(const QString &key) const
    {
        std::unique_lock lock(mutex);
        const bool gui = noteThread();
        passKeys.push_back(key);
        if (!isHeld(key))
            return false;
        ++heldCount;
        changed.notify_all();
        if (gui) {
            lock.unlock();
            ADD_FAILURE() << "a held call came on the GUI thread: " << key.toStdString();
            return true;
        }
        if (!changed.wait_for(lock, Patience, [&] { return !isHeld(key); })) {
            // The test has failed: nothing is held any more, so that it ends
            // rather than wait as long again for each call queued behind.
            gaveUp = true;
            changed.notify_all();
            lock.unlock();
            ADD_FAILURE() << "a call held for " << Patience.count()
                          << " minutes was let go: something waited for it: " << key.toStdString();
        }
        return true;
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable std::vector<QThread *> callers;
    mutable std::vector<QString> passKeys;
    mutable bool onGui = false;
    mutable int heldCount = 0;
    mutable int backCount = 0;
    mutable bool gaveUp = false;
    bool everyKey = false;
    std::set<QString> heldKeys;
};
