#pragma once

// What the Callsigns menu shows, for the tests that drive the window.

#include "mainwindow/Window1.h"

#include <QAction>
#include <QMenu>
#include <QStringList>

// The captions of the file items, after Set Callsigns Directory, Rescan
// Files and Load All.
inline QStringList callsignFileCaptions(const Window1 &w)
{
    QStringList out;
    const QList<QAction *> items = w.CallsignsMenu()->actions();
    for (qsizetype i = 3; i < items.size(); ++i)
        out << items[i]->text();
    return out;
}

// The captions of the ticked items, fixed ones included.
inline QStringList tickedCallsignItems(const Window1 &w)
{
    QStringList out;
    for (QAction *item : w.CallsignsMenu()->actions())
        if (item->isChecked())
            out << item->text();
    return out;
}
