// Sound input and graphs: the device list, each decoder's device, channel and
// gain, the level bar's and slider's tooltips, the three graphs, the colour
// table and the graph colours.

#include "mainwindow/Window1.h"

#include "app/App.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>

void Window1::MakeColorTable()
{
}

void Window1::GetSoundDevices()
{
}

void Window1::SetSoundInputDevice(int64_t)
{
}

void Window1::SetInputGainLevel(double, int64_t)
{
}

void Window1::SoundInputPopupMenu_Change(QComboBox *)
{
}

void Window1::SoundInputPopupMenu_MouseEnter(QComboBox *)
{
}

void Window1::SoundInputPopupMenu_MouseExit(QComboBox *)
{
}

void Window1::PopupMenuChannel_Change(QComboBox *)
{
}

void Window1::VolumeProgressBar_MouseEnter(QProgressBar *)
{
}

void Window1::VolumeProgressBar_MouseExit(QProgressBar *)
{
}

void Window1::InputGainSlider_ValueChanged(QSlider *)
{
}

bool Window1::InputGainSlider_MouseWheel(QSlider *, int, int, int, int)
{
    return false;
}

void Window1::InputGainSlider_MouseEnter(QSlider *)
{
}

void Window1::InputGainSlider_MouseExit(QSlider *)
{
}

void Window1::TextFieldFrequency_TextChange(QLineEdit *)
{
}

void Window1::CheckBoxGraph_Action(QCheckBox *)
{
}

void Window1::CanvasDemod_Paint(Canvas *, QPainter &, const QRegion &)
{
}

void Window1::CanvasSpectrum_Paint(Canvas *, QPainter &, const QRegion &)
{
}

void Window1::CanvasTones_Paint(ToneCanvasClass *, QPainter &, const QRegion &)
{
}

bool Window1::_EditSetGraphColor_Action()
{
    return true;
}

bool Window1::_EditSetGraphBackgroundColor_Action()
{
    return true;
}
