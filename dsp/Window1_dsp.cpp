// The main window's side of the decoding library: start-up, the 250 ms poll,
// decoder status and parity.

#include "mainwindow/Window1.h"

#include "app/App.h"

#include <QCheckBox>
#include <QTimer>

void Window1::Event_Open()
{
    numberDecoders = 1;
    if (app().prefsNumDecoders > MaxDecodersStandard && !app().prefsEnable24Decoders)
        app().prefsNumDecoders = MaxDecodersStandard;
    SetNumberOfDecoders(app().prefsNumDecoders);
    FillFontAndSizeMenus();
    show();
}

void Window1::Timer1_Action(QTimer *)
{
}

void Window1::UpdateDecoder(int64_t)
{
}

void Window1::UpdateDecoderStatus(int64_t)
{
}

void Window1::CheckBoxSuppress_Action(QCheckBox *)
{
}

void Window1::SetParity(int64_t)
{
}

void Window1::ResetGoodBadPackets(int64_t)
{
}

void Window1::UpdateGoodBadPackets(int64_t)
{
}
