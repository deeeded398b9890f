#pragma once

// Dialogs for tests: every question is answered at once from what the test
// set up, and remembered in the order it was asked.

#include "app/Dialogs.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class ScriptedDialogs : public Dialogs {
public:
    // Answers.
    Button answer = Button::Cancel;
    QStringList filesToChoose;
    QString savePath;
    QString folderToChoose;
    std::optional<QColor> colorToChoose;

    // Questions: message texts, and for a box with buttons its text followed
    // by " [action|alternate]".
    QStringList messages;
    struct FileDialog {
        QString title;
        QString filter;
        QString suggestedName;
        bool multiple = false;
    };
    std::vector<FileDialog> fileDialogs;
    std::vector<std::pair<QColor, QString>> colorDialogs;
    // The folder each folder dialog started in.
    QStringList folderStarts;

    // A real box is modal: the event loop runs on while it is shown, and
    // this stands for what happens meanwhile.
    std::function<void()> whileMessageShown;

    void message(const QString &text) override
    {
        messages << text;
        if (whileMessageShown)
            whileMessageShown();
    }
    Button ask(Icon, const QString &message, const QString &, const QString &action, const QString &alternate,
               const QString &) override
    {
        messages << message + QStringLiteral(" [") + action + QLatin1Char('|') + alternate + QLatin1Char(']');
        return answer;
    }
    QStringList openFiles(const QString &title, const QString &filter, bool multiple) override
    {
        fileDialogs.push_back({title, filter, QString(), multiple});
        return filesToChoose;
    }
    QString saveFile(const QString &title, const QString &filter, const QString &suggestedName) override
    {
        fileDialogs.push_back({title, filter, suggestedName, false});
        return savePath;
    }
    QString folder(const QString &title, const QString &start) override
    {
        fileDialogs.push_back({title, QString(), QString(), false});
        folderStarts << start;
        return folderToChoose;
    }
    std::optional<QColor> color(const QColor &initial, const QString &title) override
    {
        colorDialogs.emplace_back(initial, title);
        return colorToChoose;
    }

    // The titles of the file dialogs asked, with the suggested name after a '|'.
    QStringList fileDialogTitles() const
    {
        QStringList titles;
        for (const auto &d : fileDialogs)
            titles << d.title + QLatin1Char('|') + d.suggestedName;
        return titles;
    }
};
