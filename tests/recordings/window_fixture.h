#pragma once

// A main window on the scripted fake library (or the real one), with dialogs
// that answer at once.

#include "app/App.h"
#include "ScriptedDialogs.h"
#include "mainwindow/Window1.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace recfixture {

inline void ensureApplication()
{
    static int argc = 1;
    static char arg0[] = "recordings_test";
    static char *argv[] = {arg0, nullptr};
    QStandardPaths::setTestModeEnabled(true);
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        dialogs = new ScriptedDialogs;
        dialogs->answer = Dialogs::Button::Action;
        previousDialogs = Dialogs::install(std::unique_ptr<Dialogs>(dialogs));
    }
    void TearDown() override
    {
        application.reset();
        Dialogs::install(std::move(previousDialogs));
    }

    // A main window with `decoders` decoders on the library at `libraryPath`.
    Window1 &open(const std::string &libraryPath, int decoders)
    {
        App::Environment env = App::Environment::standard();
        env.libraryPath = QString::fromStdString(libraryPath);
        env.dataFolder = data.path();
        env.documentsFolder = docs.path();
        env.beginActivity = nullptr;
        application = std::make_unique<App>(env);
        application->prefsNumDecoders = decoders;
        return *application->window1();
    }

    QString path(const QString &name) const { return files.filePath(name); }

    QTemporaryDir data, docs, files;
    ScriptedDialogs *dialogs = nullptr;
    std::unique_ptr<Dialogs> previousDialogs;
    std::unique_ptr<App> application;
};

} // namespace recfixture
