/*
 * Sends the program's modal questions to whichever Dialogs object is installed and supplies the Qt
 * one used by default. One static slot owns that object: current() lends it out, and install()
 * swaps it and hands the old one to the caller. The QtDialogs methods block until the user is
 * done, then turn Qt's result into the interface's form, so that giving up on a chooser comes back
 * empty.
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
std::unique_ptr<Dialogs> &slot()
{
    static std::unique_ptr<Dialogs> dialogs = std::make_unique<QtDialogs>();
    return dialogs;
}
} // namespace

Dialogs &Dialogs::current()
{
    return *slot();
}

std::unique_ptr<Dialogs> Dialogs::install(std::unique_ptr<Dialogs> dialogs)
{
    // The move leaves the slot null until the next line refills it. A null argument brings back
    // the Qt dialogs, so that current() has an object to dereference. A reference taken from
    // current() earlier lives only as long as the returned pointer.
    std::unique_ptr<Dialogs> previous = std::move(slot());
    slot() = dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>();
    return previous;
}

void QtDialogs::message(const QString &text)
{
    QMessageBox box;
    box.setText(text);
    // Keeps a file name such as a<b>c.wav from being read as markup.
    box.setTextFormat(Qt::PlainText);
    // A message may name a file or an address that the user wants to copy.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

Dialogs::Button QtDialogs::ask(Icon icon, const QString &message, const QString &explanation,
                               const QString &actionCaption, const QString &alternateCaption,
                               const QString &cancelCaption)
{
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.setInformativeText(explanation);
    switch (icon) {
    case Icon::Note:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Caution:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Stop:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    // An empty action caption becomes OK, so the box has at least one button; the other two are
    // left out when empty.
    QPushButton *action = box.addButton(actionCaption.isEmpty() ? QStringLiteral("OK") : actionCaption,
                                        QMessageBox::AcceptRole);
    QPushButton *alternate = alternateCaption.isEmpty()
                                 ? nullptr
                                 : box.addButton(alternateCaption, QMessageBox::ActionRole);
    QPushButton *cancel =
        cancelCaption.isEmpty() ? nullptr : box.addButton(cancelCaption, QMessageBox::RejectRole);
    box.setDefaultButton(action);
    box.exec();
    QAbstractButton *pressed = box.clickedButton();
    if (pressed == action)
        return Button::Action;
    if (alternate && pressed == alternate)
        return Button::Alternate;
    (void)cancel;
    // Also reached when clickedButton() is null, so anything but the first two buttons counts as
    // cancelling.
    return Button::Cancel;
}

QStringList QtDialogs::openFiles(const QString &title, const QString &filter, bool multiple)
{
    if (multiple)
        return QFileDialog::getOpenFileNames(nullptr, title, QString(), filter);
    const QString one = QFileDialog::getOpenFileName(nullptr, title, QString(), filter);
    // A cancelled chooser gives an empty name, which must not become a list holding one empty
    // path.
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString QtDialogs::saveFile(const QString &title, const QString &filter, const QString &suggestedName)
{
    return QFileDialog::getSaveFileName(nullptr, title, suggestedName, filter);
}

QString QtDialogs::appendFile(const QString &title, const QString &filter, const QString &suggestedName)
{
    return QFileDialog::getSaveFileName(nullptr, title, suggestedName, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::folder(const QString &title, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(nullptr, title, startFolder);
}

std::optional<QColor> QtDialogs::color(const QColor &initial, const QString &title)
{
    const QColor chosen = QColorDialog::getColor(initial, nullptr, title);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}
