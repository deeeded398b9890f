#include "callsigns/CallsignFileMenuClass.h"

#include "app/App.h"
#include "app/Dialogs.h"
#include "app/ExceptionGuard.h"
#include "mainwindow/Window1.h"
#include "menus/MainMenuBar.h"

#include <QFileInfo>
#include <QMenu>

CallsignFileMenuClass::CallsignFileMenuClass(const QString &path, QObject *parent)
    : QAction(plainMenuCaption(QFileInfo(path).fileName()), parent), file(path)
{
    setCheckable(true);
    connect(this, &QAction::triggered, this,
            guarded("CallsignFileMenuClass.Action", [this] { Event_Action(); }));
}

bool CallsignFileMenuClass::Event_Action()
{
    Window1 *w = app().window1();
    if (QMenu *menu = w->CallsignsMenu())
        for (QAction *item : menu->actions())
            item->setChecked(false);
    // Only a file that is gone stops here. One that is there but cannot be
    // read (a folder, a FIFO, too large) is handed to the reader, which
    // says why and leaves the table empty.
    if (!QFileInfo::exists(file)) {
        Dialogs::current().message(CallsignFileErrorMessage);
        return false;
    }
    w->ReadFromCallsignsFile(file);
    setChecked(true);
    app().prefsDefaultCallsignFile = QFileInfo(file).fileName();
    return false;
}
