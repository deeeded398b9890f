#pragma once

// A fresh application object for every test: the scripted fake library (or
// another one a fixture names), temporary data and documents folders,
// scripted dialogs and the first-run defaults.

#include "FakeDsp.h"
#include "ScriptedDialogs.h"
#include "app/App.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class AppFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QStandardPaths::setTestModeEnabled(true);
        static int argc = 1;
        static char arg0[] = "vantrel_test";
        static char *argv[] = {arg0, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    void SetUp() override
    {
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        previousDialogs = Dialogs::install(std::move(scripted));
        App::Environment env = App::Environment::standard();
        env.libraryPath = libraryPath();
        env.dataFolder = data.path();
        env.documentsFolder = docs.path();
        env.beginActivity = nullptr;
        env.updateServer.clear();
        adjustEnvironment(env);
        application = std::make_unique<App>(env);
        application->setDefaults();
    }

    void TearDown() override
    {
        application.reset();
        Dialogs::install(std::move(previousDialogs));
    }

    virtual QString libraryPath() const { return QString::fromStdString(FakeDsp::path()); }
    // Fixtures that need more of the outside world (an update server, say) set it here.
    virtual void adjustEnvironment(App::Environment &) {}

    QTemporaryDir data;
    QTemporaryDir docs;
    FakeDsp fake;
    ScriptedDialogs *dialogs = nullptr;
    std::unique_ptr<Dialogs> previousDialogs;
    std::unique_ptr<App> application;
};
