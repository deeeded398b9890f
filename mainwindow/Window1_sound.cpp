// Sound input and graphs: the device list, each decoder's device, channel and
// gain, the level bar's and slider's tooltips, the three graphs, the colour
// table and the graph colours.

#include "mainwindow/Window1.h"

#include "app/App.h"
#include "app/Dialogs.h"
#include "mainwindow/SoundArithmetic.h"
#include "mainwindow/SoundGraphs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>

#include <array>

namespace {

const QString NotUsed = QStringLiteral("Not Used");

// The text area's two tops: below the trace, and in its place.
constexpr int TextTopWithTrace = 138;
constexpr int TextTopWithoutTrace = 92;
constexpr int TraceBand = TextTopWithTrace - TextTopWithoutTrace;

} // namespace

void Window1::MakeColorTable()
{
    sound::makeColourTable(colorTable);
}

void Window1::GetSoundDevices()
{
    DspLibrary &dsp = app().dsp();
    const int64_t count = dsp.BuildSoundDeviceList();

    // One pair of blocks for the whole listing; the library writes all of
    // both on every call.
    std::array<uint8_t, sound::DspRecordBufferSize> info{};
    std::array<char, sound::DspRecordBufferSize> name{};
    std::vector<sound::ListedDevice> listed;
    for (int64_t k = 0; k < count; ++k) {
        dsp.GetSoundDeviceInfo(k, info.data(), name.data());
        sound::ListedDevice d = sound::parseSoundDeviceInfo(info.data(), name.data());
        soundDevices.push_back(d.device);
        listed.push_back(std::move(d));
    }
    // Devices that did not answer their listing are not known to be gone:
    // each decoder keeps its choice for the next start, and the library's
    // notice in decoder 1's pane says why.
    const bool answered = dsp.SoundDevicesAnswered() != 0;

    const sound::SoundDeviceLists lists = sound::soundDeviceLists(listed);
    soundInputDeviceIDs.append(lists.inputDeviceIDs);
    soundInputDevSorted.append(lists.inputDevSorted);
    soundOutputDeviceIDs.append(lists.outputDeviceIDs);
    soundOutputDevSorted.append(lists.outputDevSorted);

    for (int64_t i = 0; i < numberDecoders; ++i) {
        QComboBox *popup = SoundInputPopupMenu(i);
        int match = -1;
        {
            // Qt selects the first row added to an empty popup; no row may be
            // selected, and no handler run, until the rows are all there.
            const QSignalBlocker quiet(popup);
            popup->clear();
            for (int64_t r = 0; r < soundInputDeviceIDs.size(); ++r) {
                const QString text = soundDevices[static_cast<size_t>(soundInputDeviceIDs[r])].name;
                popup->addItem(text);
                if (text == app().defaultSoundInputDevice[static_cast<size_t>(i)])
                    match = static_cast<int>(r); // of equal names, the last one
            }
            popup->addItem(NotUsed);
            popup->setCurrentIndex(answered ? -1 : popup->count() - 1);
        }
        if (!answered)
            continue;

        if (match < 0) {
            popup->setCurrentIndex(popup->count() - 1);
            continue;
        }
        const int64_t stored = app().prefsSoundChannel[static_cast<size_t>(i)];
        PopupMenuChannel(i)->setCurrentIndex(stored == 1 ? 1 : 0);
        popup->setCurrentIndex(match);
        SetSoundInputDevice(i);
    }
}

void Window1::SetSoundInputDevice(int64_t dec)
{
    DspLibrary &dsp = app().dsp();
    dsp.StopAleSoundInput(dec);
    const int channel = PopupMenuChannel(dec)->currentIndex();
    QComboBox *popup = SoundInputPopupMenu(dec);
    app().defaultSoundInputDevice[static_cast<size_t>(dec)] = popup->currentText();
    const int row = popup->currentIndex();
    // "Not Used" is known by its place, not its text.
    if (row == popup->count() - 1 || row < 0 || row > soundInputDevSorted.size() - 1)
        return;
    dsp.StartAleSoundInput(soundInputDevSorted[row], dec, channel);
}

void Window1::SetInputGainLevel(double gain, int64_t dec)
{
    app().dsp().SetInputGain(SoundInputPopupMenu(dec)->currentIndex(), gain);
}

void Window1::SoundInputPopupMenu_Change(QComboBox *popup)
{
    SetSoundInputDevice(controlIndex(popup));
}

void Window1::SoundInputPopupMenu_MouseEnter(QComboBox *popup)
{
    app().MyShowToolTip(QStringLiteral("Audio input device"), popup);
}

void Window1::SoundInputPopupMenu_MouseExit(QComboBox *)
{
    QToolTip::hideText();
}

void Window1::PopupMenuChannel_Change(QComboBox *popup)
{
    const int64_t dec = controlIndex(popup);
    app().prefsSoundChannel[static_cast<size_t>(dec)] = popup->currentIndex();
    SetSoundInputDevice(dec);
}

void Window1::VolumeProgressBar_MouseEnter(QProgressBar *bar)
{
    app().MyShowToolTip(QStringLiteral("Input audio level"), bar);
}

void Window1::VolumeProgressBar_MouseExit(QProgressBar *)
{
    QToolTip::hideText();
}

void Window1::InputGainSlider_ValueChanged(QSlider *slider)
{
    const int64_t dec = controlIndex(slider);
    const int value = slider->value();
    app().prefsInputGain[static_cast<size_t>(dec)] = value;
    SetInputGainLevel(static_cast<double>(value) / 100.0, dec);
}

bool Window1::InputGainSlider_MouseWheel(QSlider *slider, int, int, int, int deltaY)
{
    const int step = app().prefsInvertScrollWheelPolarity ? -deltaY : deltaY;
    // The slider keeps the value in its range and reports a change through
    // ValueChanged, which stores and applies it.
    slider->setValue(slider->value() + step);
    return false;
}

void Window1::InputGainSlider_MouseEnter(QSlider *slider)
{
    app().MyShowToolTip(QStringLiteral("Input audio gain"), slider);
}

void Window1::InputGainSlider_MouseExit(QSlider *)
{
    QToolTip::hideText();
}

void Window1::TextFieldFrequency_TextChange(QLineEdit *field)
{
    app().prefsFrequency[static_cast<size_t>(controlIndex(field))] = field->text();
}

void Window1::CheckBoxGraph_Action(QCheckBox *box)
{
    const int64_t dec = controlIndex(box);
    const bool on = box->isChecked();
    app().prefsGraphing[static_cast<size_t>(dec)] = on ? 1 : 0;
    CanvasDemod(dec)->setVisible(on);
    DecodeTextArea *area = TextAreaDecode(dec);
    QRect r = area->geometry();
    const int top = on ? TextTopWithTrace : TextTopWithoutTrace;
    // A repeated run for the same state must not move the pane twice; the
    // bottom edge stays where resizing put it.
    if (r.top() == top)
        return;
    r.setTop(top);
    r.setHeight(area->height() + (on ? -TraceBand : TraceBand));
    setControlGeometry(area, r);
}

void Window1::CanvasDemod_Paint(Canvas *canvas, QPainter &g, const QRegion &)
{
    const int64_t dec = controlIndex(canvas);
    const MemoryBlock *buffer = audioMB[static_cast<size_t>(dec)].get();
    if (!buffer || buffer->size() < sound::DemodTraceLength || !CheckBoxGraph(dec)->isChecked())
        return;
    const QImage picture = sound::tracePicture(buffer->data(), sound::toQColor(app().prefsGraphColor),
                                               sound::toQColor(app().prefsGraphBackgroundColor));
    g.drawImage(QRect(0, 0, canvas->width(), canvas->height()), picture, picture.rect());
}

void Window1::CanvasSpectrum_Paint(Canvas *canvas, QPainter &g, const QRegion &)
{
    const int64_t dec = controlIndex(canvas);
    sound::paintSpectrumBackground(g, canvas->width(), canvas->height(),
                                   sound::toQColor(app().prefsGraphBackgroundColor));
    std::array<uint8_t, sound::AleToneDataSize> block{};
    app().dsp().GetAleToneData(dec, block.data());
    sound::paintSpectrumBars(g, sound::parseToneData(block.data()), sound::toQColor(app().prefsGraphColor));
}

void Window1::CanvasTones_Paint(ToneCanvasClass *canvas, QPainter &g, const QRegion &)
{
    const int64_t dec = controlIndex(canvas);
    g.fillRect(0, 0, canvas->width(), canvas->height(), Qt::black);
    std::array<uint8_t, sound::AleToneDataSize> block{};
    app().dsp().GetAleToneData(dec, block.data());
    sound::paintWaterfall(g, sound::parseToneData(block.data()), canvas->values, colorTable);
}

namespace {

bool chooseGraphColour(Rgb &colour, const QString &prompt)
{
    const std::optional<QColor> chosen = Dialogs::current().color(sound::toQColor(colour), prompt);
    if (chosen)
        colour = Rgb{chosen->red(), chosen->green(), chosen->blue()};
    return true;
}

} // namespace

bool Window1::_EditSetGraphColor_Action()
{
    return chooseGraphColour(app().prefsGraphColor, QStringLiteral("Select the graph color"));
}

bool Window1::_EditSetGraphBackgroundColor_Action()
{
    return chooseGraphColour(app().prefsGraphBackgroundColor,
                             QStringLiteral("Select the graph background color"));
}
