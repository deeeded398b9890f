#pragma once

// The application as the benchmarks that drive its window start it: in
// folders of their own, no dialog waiting for an answer, decoder 1's page shown.

#include "app/App.h"
#include "app/Dialogs.h"
#include "mainwindow/Window1.h"

#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <optional>

namespace benchapp {

// Answers every dialog at once; none is expected, and a message is printed.
class SilentDialogs : public Dialogs {
public:
    void message(const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    Button ask(Icon, const QString &, const QString &, const QString &, const QString &,
               const QString &) override
    {
        return Button::Cancel;
    }
    QStringList openFiles(const QString &, const QString &, bool) override { return {}; }
    QString saveFile(const QString &, const QString &, const QString &) override { return {}; }
    QString folder(const QString &, const QString &) override { return {}; }
    std::optional<QColor> color(const QColor &, const QString &) override { return std::nullopt; }
};

inline std::unique_ptr<App> makeApp(const QTemporaryDir &data, const QTemporaryDir &docs)
{
    App::Environment env = App::Environment::standard();
    env.dataFolder = data.path();
    env.documentsFolder = docs.path();
    env.beginActivity = nullptr;
    auto application = std::make_unique<App>(env);
    application->setDefaults();
    application->window1()->TabPanel1->setValue(0);
    return application;
}

} // namespace benchapp
