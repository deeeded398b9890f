#include "settingswindow/WindowPrefs.h"

WindowPrefs::WindowPrefs()
{
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(600, 400);
    setAttribute(Qt::WA_DeleteOnClose);
}
