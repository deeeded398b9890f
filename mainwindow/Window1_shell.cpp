// The main window's shell: text fonts and colours, window geometry, menu
// enabling, Settings and Save Settings, decoder configuration files.

#include "mainwindow/Window1.h"

#include "app/App.h"

void Window1::SetFontsAndStuff()
{
}

void Window1::SetOurPositionFromSaved()
{
}

void Window1::Event_EnableMenuItems()
{
}

void Window1::Event_Resized()
{
}

void Window1::Event_Moved()
{
}

bool Window1::_EditSettings_Action()
{
    return app()._EditSettings_Action();
}

bool Window1::_FileSaveSettings_Action()
{
    return true;
}

bool Window1::_EditSetTextColor_Action()
{
    return true;
}

bool Window1::_EditSetBackgroundColor_Action()
{
    return true;
}

bool Window1::_FileOpenDecoderConfgiuration_Action()
{
    return true;
}

bool Window1::_FileSaveDecoderConfiguration_Action()
{
    return true;
}
