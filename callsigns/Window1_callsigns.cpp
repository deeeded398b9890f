// The main window's side of the callsign directory: the Callsigns menu.

#include "mainwindow/Window1.h"

#include "app/App.h"

void Window1::BuildCallsignsMenu()
{
}

void Window1::LoadAllCallsigns()
{
}

bool Window1::_CallsignsSelectAll_Action()
{
    return true;
}

bool Window1::_CallsignsRescanFiles_Action()
{
    return true;
}

bool Window1::_CallsignsSetCallsignsDirectory_Action()
{
    return true;
}
