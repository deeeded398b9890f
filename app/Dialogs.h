#pragma once

// Every modal dialog and message box goes through this interface, so that
// tests can answer them without blocking on a window.

#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

class Dialogs {
public:
    enum class Icon { Note, Caution, Stop };
    enum class Button { Action, Alternate, Cancel };

    virtual ~Dialogs() = default;

    // A text with an OK button.
    virtual void message(const QString &text) = 0;
    // A message box with an icon and up to three buttons; an empty caption hides
    // that button. Returns the button pressed.
    virtual Button ask(Icon icon, const QString &message, const QString &explanation,
                       const QString &actionCaption, const QString &alternateCaption,
                       const QString &cancelCaption) = 0;
    // File and folder choosers; an empty result means cancelled.
    virtual QStringList openFiles(const QString &title, const QString &filter, bool multiple) = 0;
    virtual QString saveFile(const QString &title, const QString &filter, const QString &suggestedName) = 0;
    // A file to append to: choosing an existing file asks nothing, since
    // nothing in it will be replaced.
    virtual QString appendFile(const QString &title, const QString &filter, const QString &suggestedName)
    {
        return saveFile(title, filter, suggestedName);
    }
    virtual QString folder(const QString &title, const QString &startFolder) = 0;
    virtual std::optional<QColor> color(const QColor &initial, const QString &title) = 0;

    // The dialogs in use; the application installs the real ones at start-up.
    static Dialogs &current();
    // Replaces the dialogs in use; returns the previous ones.
    static std::unique_ptr<Dialogs> install(std::unique_ptr<Dialogs> dialogs);
};

// The Qt dialogs.
class QtDialogs : public Dialogs {
public:
    void message(const QString &text) override;
    Button ask(Icon icon, const QString &message, const QString &explanation,
               const QString &actionCaption, const QString &alternateCaption,
               const QString &cancelCaption) override;
    QStringList openFiles(const QString &title, const QString &filter, bool multiple) override;
    QString saveFile(const QString &title, const QString &filter, const QString &suggestedName) override;
    QString appendFile(const QString &title, const QString &filter, const QString &suggestedName) override;
    QString folder(const QString &title, const QString &startFolder) override;
    std::optional<QColor> color(const QColor &initial, const QString &title) override;
};
