#include "mainwindow/Window1.h"

#include "app/App.h"

#include <QCloseEvent>

Window1::Window1()
{
    setWindowTitle(QStringLiteral("Vantrel ALE"));
    resize(890, 350);
}

Window1::~Window1() = default;

void Window1::Event_Open()
{
    show();
}

bool Window1::Event_CancelClose(bool)
{
    return false;
}

void Window1::closeEvent(QCloseEvent *event)
{
    // The main window has no close button of its own; a window manager that
    // closes it anyway ends the program through the regular quit.
    event->ignore();
    app().quit();
}
