#pragma once

// An application object on the scripted fake library (or the real one), in
// temporary folders, whose main window is opened by the test.

#include "AppFixture.h"
#include "FakeDsp.h"
#include "app/App.h"
#include "mainwindow/Window1.h"
#include "wait_until.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

class BridgeTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        application->prefsCallsignsDirectory = docs.filePath("callsigns");
        application->callsigns = std::make_unique<CallsignsClass>();
    }

    // The main window as start-up opens it; the poll timer is stopped so that
    // the test runs the ticks itself.
    Window1 *open(int64_t decoders = 1)
    {
        application->prefsNumDecoders = decoders;
        Window1 *w = application->window1();
        w->Timer1->stop();
        return w;
    }

    // Every request to the decode logs has been answered: their lines are in
    // their files and what they tell is in the pane.
    static void settleLogs(Window1 *w)
    {
        ASSERT_TRUE(waitUntil([w] { return w->decodeLogs.idle(); }, 240000));
    }
    static QString paneText(QPlainTextEdit *pane) { return pane->toPlainText(); }
    static QString fileText(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(f.readAll());
    }
    // Index of the first recorded call that starts with `prefix`, or -1.
    static long indexOf(const std::vector<std::string> &calls, const std::string &prefix)
    {
        const auto it = std::find_if(calls.begin(), calls.end(),
                                     [&](const std::string &c) { return c.rfind(prefix, 0) == 0; });
        return it == calls.end() ? -1 : static_cast<long>(it - calls.begin());
    }
};
