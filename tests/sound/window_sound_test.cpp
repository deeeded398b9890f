// The decoder panes' sound input and graphs in the main window, on the
// scripted fake library: the device popups and their restore at start-up,
// device, channel and gain reaching the library, the wheel, the Graph box,
// the paints and the graph colour commands.
#include "app/App.h"
#include "AppFixture.h"
#include "mainwindow/SoundArithmetic.h"
#include "mainwindow/Window1.h"

#include "FakeDsp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A test scripts the fake's devices and sets the preferences first and calls open() afterwards,
// because the start-up that happens in open() reads both. From then on it changes controls or
// calls handlers directly and compares the calls the fake has recorded.
class SoundWindowTest : public AppFixture {
protected:
    // The decoder count has to be set before window1() is asked for the window, since the window
    // is filled for that many decoders. Processing events once lets work that start-up has posted
    // finish before a test looks at the result.
    Window1 *open(int64_t decoders)
    {
        application->prefsNumDecoders = decoders;
        Window1 *w = application->window1();
        QApplication::processEvents();
        return w;
    }

    // The devices of the usual example, in the library's order.
    void exampleDevices()
    {
        // The two numbers are input and output channels. Zeta at position 0 does both, Beta at
        // position 1 is output only and Alpha at position 2 is input only, so library order, name
        // order and position among the inputs all differ and a mix-up of them shows.
        fake.addDevice("Zeta", 2, 2);
        fake.addDevice("Beta", 0, 2);
        fake.addDevice("Alpha", 2, 0);
    }

    // Reduces the recorded calls to the stops, starts and gains, keeping their order. With clear
    // set, the log is emptied by the same read, so successive inputCalls(true) give just what
    // happened in between.
    std::vector<std::string> inputCalls(bool clear = false)
    {
        std::vector<std::string> out;
        // rfind with start position 0 can match at the beginning alone, which makes it a prefix
        // test whatever arguments follow the call's name.
        for (const auto &c : fake.calls(clear))
            if (c.rfind("StopAleSoundInput", 0) == 0 || c.rfind("StartAleSoundInput", 0) == 0 ||
                c.rfind("SetInputGain", 0) == 0)
                out.push_back(c);
        return out;
    }

    // The popup's texts in row order, so that one comparison covers the number of rows, their
    // order and their wording.
    static QStringList rows(QComboBox *popup)
    {
        QStringList r;
        for (int i = 0; i < popup->count(); ++i)
            r << popup->itemText(i);
        return r;
    }

};

using Calls = std::vector<std::string>;

// Where the tooltip shows on the screen; invalid when none shows.
QRect shownTooltip()
{
    // The tooltip is a private top-level widget of Qt with no public header, so it is recognised
    // by its class name. The default QRect returned at the end is invalid, which the caller tests
    // before using the geometry.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            return top->geometry();
    return {};
}

// Qt takes a tooltip away after a short fade.
void waitForTooltipToGo()
{
    QElapsedTimer t;
    t.start();
    // The two second limit keeps a tooltip that never goes away from hanging the test. The loop
    // then just ends, and the caller's own check of isVisible() reports the failure.
    while (QToolTip::isVisible() && t.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// Start-up with one restorable device, one missing device and one decoder without a stored choice.
// It pins the four index lists, the popup rows, the preferences after the restore and the exact
// sequence of library calls.
TEST_F(SoundWindowTest, DevicePopupsListInputDevicesByNameThenNotUsed)
{
    exampleDevices();
    application->defaultSoundInputDevice[0] = QStringLiteral("Alpha");
    application->prefsSoundChannel[0] = 1;
    application->defaultSoundInputDevice[1] = QStringLiteral("Gamma"); // gone since the last run
    application->prefsSoundChannel[1] = 1;
    Window1 *w = open(3);

    ASSERT_EQ(w->soundDevices.size(), 3u);
    EXPECT_EQ(w->soundDevices[1].name, QStringLiteral("Beta"));
    EXPECT_EQ(w->soundDevices[1].numOutputChannels, 2);
    // Library positions in name order: Alpha is device 2 and Zeta is device 0. Beta has no input
    // channels and does not appear.
    EXPECT_EQ(w->soundInputDeviceIDs, (QList<int64_t>{2, 0}));
    // Popup row to position among the input devices. Counting inputs alone in library order, Zeta
    // is 0 and Alpha is 1, so row 0 (Alpha) gives 1 and row 1 (Zeta) gives 0. This is the number
    // that StartAleSoundInput receives, not the library position 2.
    EXPECT_EQ(w->soundInputDevSorted, (QList<int64_t>{1, 0}));
    // The same two lists for outputs: the names sort as Beta, Zeta, which are library positions 1
    // and 0. Among the outputs alone Zeta is 0 and Beta is 1.
    EXPECT_EQ(w->soundOutputDeviceIDs, (QList<int64_t>{1, 0}));
    EXPECT_EQ(w->soundOutputDevSorted, (QList<int64_t>{1, 0}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows(w->SoundInputPopupMenu(i)), (QStringList{"Alpha", "Zeta", "Not Used"})) << i;

    // Decoder 0: Alpha on the right channel, started at input position 1.
    EXPECT_EQ(w->SoundInputPopupMenu(0)->currentIndex(), 0);
    EXPECT_EQ(w->PopupMenuChannel(0)->currentIndex(), 1);
    EXPECT_EQ(application->defaultSoundInputDevice[0], QStringLiteral("Alpha"));
    // Decoder 1: its device is missing, so "Not Used" and the channel as designed.
    EXPECT_EQ(w->SoundInputPopupMenu(1)->currentIndex(), 2);
    EXPECT_EQ(w->PopupMenuChannel(1)->currentIndex(), 0);
    // The preference is overwritten along with the popup, so the name Gamma is forgotten. Compare
    // the test with devices that did not answer, where the stored names must survive.
    EXPECT_EQ(application->defaultSoundInputDevice[1], QStringLiteral("Not Used"));
    EXPECT_EQ(application->defaultSoundInputDevice[2], QStringLiteral("Not Used"));

    // The channel is selected first (its handler finds no device row yet and
    // starts nothing), then the device, then one more start.
    Calls expected = {"StopAleSoundInput 0", "StopAleSoundInput 0",      "StartAleSoundInput 1 0 1",
                      "StopAleSoundInput 0", "StartAleSoundInput 1 0 1", "StopAleSoundInput 1",
                      "StopAleSoundInput 2", "SetInputGain 0 1",         "SetInputGain 2 1",
                      "SetInputGain 2 1"};
    // A start carries input position, decoder and channel, so "1 0 1" is Alpha for decoder 0 on
    // the right. A gain carries the popup row and the gain: decoder 0 is on row 0, while decoders
    // 1 and 2 both sit on row 2, "Not Used", and so make two equal calls.
    EXPECT_EQ(inputCalls(), expected);
}

// The order of calls matters here, not just their presence, so the test works with indexes into
// the complete log instead of the filtered inputCalls().
TEST_F(SoundWindowTest, StartUpListsDevicesAndStartsInputsBeforeTheBackgroundThreadAndGainsAfter)
{
    exampleDevices();
    application->defaultSoundInputDevice[0] = QStringLiteral("Zeta");
    open(1);
    const auto calls = fake.calls();
    // Index of the first call with this prefix, or -1 when there is none. lastOf below does the
    // same from the other end, so the pair can show that a whole group of calls lies before
    // another.
    auto firstOf = [&](const std::string &prefix) {
        auto it = std::find_if(calls.begin(), calls.end(),
                               [&](const std::string &c) { return c.rfind(prefix, 0) == 0; });
        return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
    };
    auto lastOf = [&](const std::string &prefix) {
        int last = -1;
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0)
                last = static_cast<int>(i);
        return last;
    };
    const int build = firstOf("BuildSoundDeviceList");
    ASSERT_GE(build, 0);
    EXPECT_LT(firstOf("SetAleAudioDisplayBuf"), build);
    // One query per device follows the listing directly and in library order. Together with the
    // last index being build + 3, this shows that no device is asked about again later.
    EXPECT_EQ(calls[static_cast<size_t>(build) + 1], "GetSoundDeviceInfo 0");
    EXPECT_EQ(calls[static_cast<size_t>(build) + 2], "GetSoundDeviceInfo 1");
    EXPECT_EQ(calls[static_cast<size_t>(build) + 3], "GetSoundDeviceInfo 2");
    EXPECT_EQ(lastOf("GetSoundDeviceInfo"), build + 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "BuildSoundDeviceList"), 1);
    // Comparing the last start with the first thread creation covers the repeated starts of the
    // restore as well.
    EXPECT_LT(lastOf("StartAleSoundInput"), firstOf("CreateAleBackgroundThread"));
    EXPECT_GT(firstOf("SetInputGain"), firstOf("SetAleSettings"));
    // Zeta is the first input device, so its input position is 0; the other two numbers are
    // decoder 0 and the left channel.
    EXPECT_EQ(calls[static_cast<size_t>(lastOf("StartAleSoundInput"))], "StartAleSoundInput 0 0 0");
}

// With an empty device list "Not Used" becomes row 0 instead of the row after the devices, and
// every index derived from the row count has to follow.
TEST_F(SoundWindowTest, NoDevicesLeavesOnlyNotUsed)
{
    Window1 *w = open(2);
    EXPECT_TRUE(w->soundDevices.empty());
    EXPECT_TRUE(w->soundInputDeviceIDs.isEmpty());
    EXPECT_TRUE(w->soundOutputDevSorted.isEmpty());
    EXPECT_TRUE(fake.callsTo("GetSoundDeviceInfo").empty());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rows(w->SoundInputPopupMenu(i)), QStringList{"Not Used"});
        EXPECT_EQ(w->SoundInputPopupMenu(i)->currentIndex(), 0);
        EXPECT_EQ(application->defaultSoundInputDevice[static_cast<size_t>(i)], QStringLiteral("Not Used"));
    }
    EXPECT_TRUE(fake.callsTo("StartAleSoundInput").empty());
    // Both decoders stand on row 0, the sole row, so their gain calls are the same text twice. The
    // gain is still sent although no input was started.
    EXPECT_EQ(fake.callsTo("SetInputGain"), (Calls{"SetInputGain 0 1", "SetInputGain 0 1"}));
}

// Devices that did not answer their listing are not known to be gone: the
// run goes on without them, and the next start, with the devices answering,
// listens where the user chose.
TEST_F(SoundWindowTest, DevicesThatDidNotAnswerKeepTheChoicesOfTheDecoders)
{
    fake.devicesDidNotAnswer();
    application->defaultSoundInputDevice[0] = QStringLiteral("Zeta");
    application->prefsSoundChannel[0] = 1;
    application->defaultSoundInputDevice[1] = QStringLiteral("Alpha");
    Window1 *w = open(2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rows(w->SoundInputPopupMenu(i)), QStringList{"Not Used"});
        EXPECT_EQ(w->SoundInputPopupMenu(i)->currentIndex(), 0);
    }
    // The popup shows "Not Used" while the preference keeps the name. A handler that stored the
    // displayed row during this start-up would lose the user's choice for the next run.
    EXPECT_EQ(application->defaultSoundInputDevice[0], QStringLiteral("Zeta"));
    EXPECT_EQ(application->prefsSoundChannel[0], 1);
    EXPECT_EQ(application->defaultSoundInputDevice[1], QStringLiteral("Alpha"));
    EXPECT_TRUE(fake.callsTo("StartAleSoundInput").empty());
}

// Two devices share a name, so the stored name alone cannot tell them apart. The restore settles
// on the later row, and a channel number that is neither 0 nor 1 becomes 0.
TEST_F(SoundWindowTest, RestoreByNameChoosesTheLastEqualNameAndReadsAStrangeChannelAsLeft)
{
    fake.addDevice("Dup", 1, 0);
    fake.addDevice("Mic", 2, 0);
    fake.addDevice("Dup", 2, 0);
    application->defaultSoundInputDevice[0] = QStringLiteral("Dup");
    application->prefsSoundChannel[0] = 7;
    application->defaultSoundInputDevice[1] = QStringLiteral("Not Used");
    Window1 *w = open(2);
    // Rows: Dup (position 0), Dup (position 2), Mic, Not Used.
    EXPECT_EQ(w->SoundInputPopupMenu(0)->currentIndex(), 1);
    EXPECT_EQ(w->PopupMenuChannel(0)->currentIndex(), 0);
    // back() takes the final start, because the restore starts the same input more than once. Row
    // 1 is the Dup at input position 2, hence "2 0 0" for decoder 0 on the left.
    EXPECT_EQ(fake.callsTo("StartAleSoundInput").back(), "StartAleSoundInput 2 0 0");
    EXPECT_EQ(w->SoundInputPopupMenu(1)->currentIndex(), 3);
}

TEST_F(SoundWindowTest, DeviceAndChannelChangesRestartTheInput)
{
    exampleDevices();
    Window1 *w = open(3);
    // Drops the calls made by start-up, so that the comparisons below see just the effect of their
    // own change.
    inputCalls(true);
    fake.calls(true);

    // Decoder 2 to Zeta on the right channel.
    w->PopupMenuChannel(2)->setCurrentIndex(1);
    EXPECT_EQ(application->prefsSoundChannel[2], 1);
    EXPECT_EQ(inputCalls(true), Calls{"StopAleSoundInput 2"})
        << "\"Not Used\": the channel alone starts nothing";
    // Row 1 is Zeta, input position 0. The start uses channel 1, which was chosen while the
    // decoder was still on "Not Used", so the earlier choice was remembered and not lost.
    w->SoundInputPopupMenu(2)->setCurrentIndex(1);
    EXPECT_EQ(application->defaultSoundInputDevice[2], QStringLiteral("Zeta"));
    EXPECT_EQ(inputCalls(true), (Calls{"StopAleSoundInput 2", "StartAleSoundInput 0 2 1"}));
    w->PopupMenuChannel(2)->setCurrentIndex(0);
    EXPECT_EQ(application->prefsSoundChannel[2], 0);
    EXPECT_EQ(inputCalls(true), (Calls{"StopAleSoundInput 2", "StartAleSoundInput 0 2 0"}));

    // The same device on a second decoder gets a start of its own.
    w->SoundInputPopupMenu(0)->setCurrentIndex(1);
    // Decoder 2 is already listening to Zeta and is not stopped: stops go by decoder number, not
    // by device.
    EXPECT_EQ(inputCalls(true), (Calls{"StopAleSoundInput 0", "StartAleSoundInput 0 0 0"}));

    // "Not Used" stops only; no row selected stops and remembers nothing.
    w->SoundInputPopupMenu(0)->setCurrentIndex(2);
    EXPECT_EQ(inputCalls(true), Calls{"StopAleSoundInput 0"});
    EXPECT_EQ(application->defaultSoundInputDevice[0], QStringLiteral("Not Used"));
    // Index -1 is what a combo box has with no row selected. The handler must not use it to look
    // up a device; the stored name becomes empty, which is different from "Not Used".
    w->SoundInputPopupMenu(2)->setCurrentIndex(-1);
    EXPECT_EQ(inputCalls(true), Calls{"StopAleSoundInput 2"});
    EXPECT_EQ(application->defaultSoundInputDevice[2], QString());
    EXPECT_EQ(application->defaultSoundInputDevice[1], QStringLiteral("Not Used"))
        << "other decoders untouched";
}

// The slider runs from 0 to 100 and the library gets a hundredth of it, so 37 is sent as 0.37. The
// preference keeps the whole number.
TEST_F(SoundWindowTest, GainSliderStoresAndSendsThePopupRow)
{
    exampleDevices();
    application->defaultSoundInputDevice[1] = QStringLiteral("Zeta");
    Window1 *w = open(2);
    inputCalls(true);
    struct Case {
        int value;
        std::string call;
    };
    // The order of the values matters: the slider stands at 100 at first, and Qt signals a value
    // only when it changes. With 100 as the first case no call would be made.
    for (const Case &c :
         {Case{37, "SetInputGain 1 0.37"}, Case{0, "SetInputGain 1 0"}, Case{100, "SetInputGain 1 1"}}) {
        w->InputGainSlider(1)->setValue(c.value);
        EXPECT_EQ(application->prefsInputGain[1], c.value);
        EXPECT_EQ(inputCalls(true), Calls{c.call});
    }
    EXPECT_EQ(application->prefsInputGain[0], 100) << "decoder 0 untouched";
    // With "Not Used" selected the row is the number of input devices.
    w->InputGainSlider(0)->setValue(40);
    // Two input devices put "Not Used" on row 2. This is the case that separates row from decoder,
    // since above decoder 1 also stood on row 1.
    EXPECT_EQ(inputCalls(true), Calls{"SetInputGain 2 0.4"});
}

// The handler is first called directly with deltas, then real wheel events are sent to the slider.
// The second part is needed because a QSlider handles the wheel itself, and both reactions
// together would move it too far.
TEST_F(SoundWindowTest, WheelMovesTheSliderByItsNotchesOnce)
{
    exampleDevices();
    Window1 *w = open(1);
    QSlider *slider = w->InputGainSlider(0);
    struct Case {
        bool invert;
        int start, deltaX, deltaY, value;
    };
    // Fields are invert, start, deltaX, deltaY and the value expected. 50 with deltaY 3 gives 53,
    // or 47 inverted; a purely horizontal delta changes nothing; 100 + 2 stays at 100 and 0 - 1
    // stays at 0.
    const Case cases[] = {{false, 50, 0, 3, 53},   {true, 50, 0, 3, 47}, {false, 50, 4, 0, 50},
                          {false, 100, 0, 2, 100}, {true, 0, 0, 1, 0},   {false, 98, 0, -5, 93}};
    for (const auto &c : cases) {
        slider->setValue(c.start);
        application->prefsInvertScrollWheelPolarity = c.invert;
        // Setting the start value may itself send a gain, so the log is emptied after that and
        // before the wheel.
        inputCalls(true);
        EXPECT_FALSE(w->InputGainSlider_MouseWheel(slider, 5, 5, c.deltaX, c.deltaY));
        EXPECT_EQ(slider->value(), c.value);
        EXPECT_EQ(application->prefsInputGain[0], c.value);
        // A slider that ends where it began signals no change, so no gain is sent. Otherwise there
        // is exactly one call, also for a move of several steps.
        EXPECT_EQ(inputCalls(true).size(), c.value == c.start ? 0u : 1u);
    }

    // Real wheel events: turning the wheel up raises the gain by one per
    // notch (not also by the slider's own step), down lowers it, and a
    // desktop that reverses the wheel's deltas reverses them back.
    application->prefsInvertScrollWheelPolarity = false;
    auto turn = [slider](int angle, bool reversedByDesktop = false) {
        // Qt gives wheel angles in eighths of a degree, and 120 is one notch of an ordinary mouse.
        // The pixel delta is left empty, and the last argument says that the desktop has reversed
        // the direction.
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, reversedByDesktop);
        QApplication::sendEvent(slider, &e);
    };
    struct Turn {
        int angle;
        bool reversed;
        int value;
    };
    slider->setValue(50);
    // The turns build on each other: 50 + 1 = 51, then two notches down to 49, then a reversed
    // -120 counts as up and gives 50.
    for (const Turn &t : {Turn{120, false, 51}, Turn{-240, false, 49}, Turn{-120, true, 50}}) {
        turn(t.angle, t.reversed);
        EXPECT_EQ(slider->value(), t.value) << t.angle << (t.reversed ? " reversed" : "");
    }
    // A touchpad's thirds of a notch add up to one step instead of none.
    for (int k = 0; k < 3; ++k)
        turn(40);
    EXPECT_EQ(slider->value(), 51);
}

TEST_F(SoundWindowTest, FrequencyTextIsStoredAsTyped)
{
    Window1 *w = open(2);
    QLineEdit *field = w->TextFieldFrequency(1);
    // setText signals each text, as typing does. The empty text and "5.2 USB" show that nothing is
    // parsed or rejected on the way to the preference.
    for (const QString &text :
         {QStringLiteral("7"), QStringLiteral("75"), QString(), QStringLiteral("5.2 USB")}) {
        field->setText(text);
        EXPECT_EQ(application->prefsFrequency[1], text);
    }
    EXPECT_EQ(application->prefsFrequency[0], QString());
}

// The enter and exit handlers are called directly, so the test does not depend on hover events or
// on Qt's delay before a tooltip.
TEST_F(SoundWindowTest, HoverShowsHelpUnlessTooltipsAreHidden)
{
    Window1 *w = open(1);
    w->show();
    // The pointer rests on the middle of the slider: the help covers
    // neither the pointer's image nor the slider.
    QSlider *slider = w->InputGainSlider(0);
    // In screen coordinates, because the tooltip is a window of its own and its geometry is not
    // relative to the main window.
    const QRect sliderOnScreen(slider->mapToGlobal(QPoint(0, 0)), slider->size());
    QCursor::setPos(sliderOnScreen.center());
    QApplication::processEvents();
    w->InputGainSlider_MouseEnter(slider);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Input audio gain"));
    const QRect tip = shownTooltip();
    ASSERT_TRUE(tip.isValid());
    EXPECT_FALSE(tip.intersects(sliderOnScreen)) << tip.y() << " " << sliderOnScreen.bottom();
    // Stands for the pointer's image, taken as 16 by 16 pixels reaching right and down from the
    // pointer's position.
    EXPECT_FALSE(tip.intersects(QRect(sliderOnScreen.center(), QSize(16, 16))));
    // The pointer leaves the slider for the decode pane.
    QCursor::setPos(w->TextAreaDecode(0)->mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    w->InputGainSlider_MouseExit(w->InputGainSlider(0));
    waitForTooltipToGo();
    EXPECT_FALSE(QToolTip::isVisible());
    w->VolumeProgressBar_MouseEnter(w->VolumeProgressBar(0));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Input audio level"));
    w->SoundInputPopupMenu_MouseEnter(w->SoundInputPopupMenu(0));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Audio input device"));
    w->SoundInputPopupMenu_MouseExit(w->SoundInputPopupMenu(0));
    // The last tooltip must be gone before tooltips are switched off. Otherwise the final check
    // could see the old one still fading.
    waitForTooltipToGo();
    application->prefsHideTooltips = true;
    w->VolumeProgressBar_MouseEnter(w->VolumeProgressBar(0));
    EXPECT_FALSE(QToolTip::isVisible());
}

// The trace takes up 46 pixels above the decode pane: the pane's top moves between 138 and 92 and
// its height changes by the same 46, so that its bottom edge stays in place.
TEST_F(SoundWindowTest, GraphBoxShowsTheTraceAndMovesThePane)
{
    Window1 *w = open(1);
    QCheckBox *box = w->CheckBoxGraph(0);
    auto *area = w->TextAreaDecode(0);
    ASSERT_TRUE(box->isChecked());
    EXPECT_TRUE(w->CanvasDemod(0)->isVisibleTo(w));
    EXPECT_EQ(area->geometry().top(), 138);
    const int height = area->height();

    box->setChecked(false);
    EXPECT_EQ(application->prefsGraphing[0], 0);
    EXPECT_FALSE(w->CanvasDemod(0)->isVisibleTo(w));
    EXPECT_EQ(area->geometry().top(), 92);
    EXPECT_EQ(area->height(), height + 46);
    // Calling the action without a change of state catches code that adds or subtracts 46 on each
    // call instead of working from the current position.
    w->CheckBoxGraph_Action(box); // the same state again moves nothing
    EXPECT_EQ(area->geometry().top(), 92);
    EXPECT_EQ(area->height(), height + 46);

    // Resized while hidden: shown again, the bottom stays where resizing put it.
    w->resize(w->width(), w->height() + 30);
    QApplication::processEvents();
    // Measured after the resize, since the height noted at the start of the test no longer
    // applies. A pane put back to a remembered geometry would fail here.
    const int bottom = area->geometry().bottom();
    const int heightBefore = area->height();
    box->setChecked(true);
    EXPECT_EQ(application->prefsGraphing[0], 1);
    EXPECT_TRUE(w->CanvasDemod(0)->isVisibleTo(w));
    EXPECT_EQ(area->geometry().top(), 138);
    EXPECT_EQ(area->geometry().bottom(), bottom);
    EXPECT_EQ(area->height(), heightBefore - 46);
    w->CheckBoxGraph_Action(box);
    EXPECT_EQ(area->height(), heightBefore - 46);
}

// Writes straight into the buffer that the library fills and paints it into an image, so single
// pixels can be compared.
TEST_F(SoundWindowTest, TracePaintDrawsTheFirstThousandBytesScaledIntoTheCanvas)
{
    application->prefsGraphColor = {0, 255, 0};
    application->prefsGraphBackgroundColor = {0, 0, 0};
    Window1 *w = open(1);
    auto *buffer = static_cast<uint8_t *>(fake.displayBuffer(0));
    ASSERT_NE(buffer, nullptr);
    // The fake returns the address the window has handed over, which shows that the library writes
    // into the same memory that the trace is painted from.
    ASSERT_EQ(buffer, w->audioMB[0]->data());
    Canvas *canvas = w->CanvasDemod(0);
    // At 1000 pixels wide, byte i of the trace falls on column i, which makes the expected columns
    // below easy to read.
    canvas->resize(1000, 39);
    auto paint = [&] {
        QImage image(canvas->size(), QImage::Format_RGB32);
        // Magenta is neither of the graph colours, so a pixel the handler has not painted can be
        // told from its background.
        image.fill(Qt::magenta);
        QPainter g(&image);
        w->CanvasDemod_Paint(canvas, g, QRegion());
        return image;
    };
    buffer[400] = 255;
    buffer[1000] = 255; // beyond the trace
    QImage image = paint();
    // Byte 400 holds 255, the largest value, and its line covers the full height from row 0 to row
    // 38. Its neighbour holds 0 and leaves the top row in the background colour.
    EXPECT_EQ(image.pixelColor(400, 0), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(400, 38), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(401, 0), QColor(0, 0, 0));
    // Byte 1000 was set as well. If it were part of the trace, the last column would be the place
    // where it could show.
    EXPECT_EQ(image.pixelColor(999, 0), QColor(0, 0, 0));

    w->CheckBoxGraph(0)->setChecked(false);
    image = paint();
    EXPECT_EQ(image.pixelColor(400, 0), QColor(Qt::magenta)) << "no trace while the box is off";
}

TEST_F(SoundWindowTest, SpectrumAndWaterfallPaintTheLibrarysToneData)
{
    application->prefsGraphColor = {255, 255, 0};
    application->prefsGraphBackgroundColor = {0, 0, 64};
    Window1 *w = open(2);
    // One value per column of the 120 pixel wide images below, so bin 5 is looked for at x = 5 and
    // bin 40 at x = 40.
    std::vector<int32_t> bins(120, 0);
    bins[5] = 480;
    bins[40] = 1001; // tone 1
    sound::ToneBins expected{};
    std::copy(bins.begin(), bins.end(), expected.begin());
    // The expected colour index comes from the same arithmetic the window uses. What is tested
    // here is that the paint handler applies it to the right decoder and place. The assertion
    // after it makes sure that the index is far from that of silence.
    const int64_t index = sound::toneColourIndex(expected, 1);
    ASSERT_GT(index, 500);
    fake.setTones(1, bins);
    fake.calls(true);
    QImage spectrum(120, 60, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is read.
        QPainter g(&spectrum);
        w->CanvasSpectrum_Paint(w->CanvasSpectrum(1), g, QRegion());
    }
    EXPECT_EQ(fake.calls(), Calls{"GetAleToneData 1"});
    EXPECT_EQ(spectrum.pixelColor(5, 0), QColor(255, 255, 0));
    EXPECT_EQ(spectrum.pixelColor(6, 59), QColor(0, 0, 64));
    // Bin 37 is empty, so this grey is drawn by the handler itself and does not come from the tone
    // data.
    EXPECT_EQ(spectrum.pixelColor(37, 0), QColor(100, 100, 100));

    QImage tones(120, 60, QImage::Format_RGB32);
    {
        QPainter g(&tones);
        w->CanvasTones_Paint(w->CanvasTones(1), g, QRegion());
    }
    // The alpha byte is forced on, because the entries of the colour table are opaque.
    EXPECT_EQ(tones.pixel(40, 0) | 0xFF000000u, w->colorTable[static_cast<size_t>(index)]);
    EXPECT_EQ(tones.pixel(40, 11) | 0xFF000000u, w->colorTable[static_cast<size_t>(index)]);
    // The newest reading fills rows 0 to 11. Row 12 belongs to the next older one, which is still
    // empty and therefore black.
    EXPECT_EQ(tones.pixelColor(40, 12), QColor(0, 0, 0));
    EXPECT_EQ(w->CanvasTones(1)->values[1][1], index);
    EXPECT_EQ(w->CanvasTones(0)->values[1][1], 0) << "each decoder keeps its own history";
    EXPECT_EQ(w->colorTable[1023], sound::rgb(255, 0, 130)) << "the table is made at start-up";
}

TEST_F(SoundWindowTest, GraphColourCommandsStoreWhatThePickerReturns)
{
    application->prefsGraphColor = {1, 2, 3};
    application->prefsGraphBackgroundColor = {4, 5, 6};
    Window1 *w = open(1);
    // The scripted dialog answers with this colour and notes the colour and title it was opened
    // with, as first and second of a pair.
    dialogs->colorToChoose = QColor(10, 20, 30);
    EXPECT_TRUE(w->_EditSetGraphColor_Action());
    EXPECT_EQ(application->prefsGraphColor, (Rgb{10, 20, 30}));
    ASSERT_EQ(dialogs->colorDialogs.size(), 1u);
    EXPECT_EQ(dialogs->colorDialogs[0].first, QColor(1, 2, 3));
    EXPECT_EQ(dialogs->colorDialogs[0].second, QStringLiteral("Select the graph color"));

    // No value means that the user cancelled. The command still returns true, as it has been
    // handled, but the preference has to stay as it was.
    dialogs->colorToChoose = std::nullopt;
    EXPECT_TRUE(w->_EditSetGraphBackgroundColor_Action());
    EXPECT_EQ(dialogs->colorDialogs[1].first, QColor(4, 5, 6));
    EXPECT_EQ(dialogs->colorDialogs[1].second, QStringLiteral("Select the graph background color"));
    EXPECT_EQ(application->prefsGraphBackgroundColor, (Rgb{4, 5, 6})) << "cancelled: unchanged";
    EXPECT_EQ(application->prefsGraphColor, (Rgb{10, 20, 30}));
}
