#pragma once

// An application object on the scripted fake library (or the real one), in
// temporary folders, whose main window is opened by the test.

#include "FakeDsp.h"
#include "app/App.h"
#include "ScriptedDialogs.h"
#include "mainwindow/Window1.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Answers the save dialog with a chosen path and everything else with Cancel.
class BridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QStandardPaths::setTestModeEnabled(true);
        static int argc = 1;
        static char arg0[] = "bridge_test";
        static char *argv[] = {arg0, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    void SetUp() override
    {
        dialogs = new ScriptedDialogs;
        previousDialogs = Dialogs::install(std::unique_ptr<Dialogs>(dialogs));
        App::Environment env = App::Environment::standard();
        env.libraryPath = libraryPath();
        env.dataFolder = data.path();
        env.documentsFolder = docs.path();
        env.beginActivity = nullptr;
        application = std::make_unique<App>(env);
        application->setDefaults();
        application->prefsCallsignsDirectory = docs.filePath("callsigns");
        application->callsigns = std::make_unique<CallsignsClass>();
    }

    void TearDown() override
    {
        application.reset();
        Dialogs::install(std::move(previousDialogs));
    }

    virtual QString libraryPath() const { return QString::fromStdString(FakeDsp::path()); }

    // The main window as start-up opens it; the poll timer is stopped so that
    // the test runs the ticks itself.
    Window1 *open(int64_t decoders = 1)
    {
        application->prefsNumDecoders = decoders;
        Window1 *w = application->window1();
        w->Timer1->stop();
        return w;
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

    QTemporaryDir data;
    QTemporaryDir docs;
    FakeDsp fake;
    ScriptedDialogs *dialogs = nullptr;
    std::unique_ptr<Dialogs> previousDialogs;
    std::unique_ptr<App> application;
};
