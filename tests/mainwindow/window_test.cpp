/*
 * Checks the main window by driving its real widgets: state before opening, growth of the
 * per-decoder control arrays, positions and resizing, handler routing, the decode panes and tab
 * order. Most tests take their window from open(), which gets the configured decoder count and
 * whether 24 are allowed; three construct Window1 themselves to see it without the opening work.
 * Settings a test depends on go into `application` before the window is built. Results are read
 * from the widgets, from handler calls recorded in `events` and from library calls recorded in
 * `fake`. Member k of a control array sits on page k, counted from 0, with the Combined page last.
 */
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSlider>
#include <QTextBlock>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Captions come in page order, so comparing the list with an expected one checks the number and
// the order of the pages as well as their texts.
QStringList pageCaptions(const Window1 *w)
{
    QStringList captions;
    for (int i = 0; i < w->TabPanel1->PanelCount(); ++i)
        captions << w->TabPanel1->caption(i);
    return captions;
}

// Only the immediate parent is looked up, so this works for a control placed directly on a page,
// not for one nested in a further container.
int pageOf(const Window1 *w, const QWidget *control)
{
    return w->TabPanel1->pageIndexOf(control->parentWidget());
}

} // namespace

// The window is constructed but never opened, so these are the values the constructor alone leaves
// behind.
TEST_F(WindowTest, StateBeforeOpenHasItsInitialValues)
{
    Window1 w;
    EXPECT_EQ(w.numberDecoders, 0);
    EXPECT_TRUE(
        std::all_of(w.colorTable.begin(), w.colorTable.end(), [](QRgb c) { return c == qRgb(0, 0, 0); }));
    EXPECT_TRUE(std::all_of(w.aleParsers.begin(), w.aleParsers.end(), [](const auto &p) { return !p; }));
    EXPECT_EQ(w.audioMB[0], nullptr);
    EXPECT_EQ(w.textBuf, nullptr);
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    EXPECT_EQ(w.stillDecodingState, 0);
    EXPECT_FALSE(w.needToConnectIpc);
    EXPECT_EQ(w.outputLoggingStream, nullptr);
    EXPECT_FALSE(w.Event_CancelClose(true));
    EXPECT_FALSE(w.Event_CancelClose(false));

    // The poll waits for the Open event; the other two timers run from the start.
    EXPECT_EQ(w.Timer1->interval(), 250);
    EXPECT_FALSE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer2->interval(), 5000);
    EXPECT_TRUE(w.Timer2->isActive());
    EXPECT_EQ(w.CheckForNewFileTimer->interval(), 1000);
    EXPECT_TRUE(w.CheckForNewFileTimer->isActive());
    EXPECT_TRUE(w.IPCSocket1->Path().isEmpty());
    EXPECT_FALSE(w.IPCSocket1->IsListening());

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vantrel ALE"));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(w.TabPanel1->size(), QSize(890, 496));
    // The minimum width equals the design width while the minimum height is lower, so the panel
    // can become shorter than its design but not narrower. The resize test counts on both numbers.
    EXPECT_EQ(w.TabPanel1->minimumSize(), QSize(890, 350));
    // The design has a single decoder page; the others are added by SetNumberOfDecoders.
    EXPECT_EQ(pageCaptions(&w), (QStringList{"1", "Combined"}));
    EXPECT_EQ(w.TabPanel1->Value(), 0);
}

TEST_F(WindowTest, TheHighestDecoderHasEveryPerDecoderStateOfItsOwn)
{
    application->prefsParseAleWordsOnly = false;
    // With duplicates switched off, the second identical word sent to decoder 23 below has to
    // disappear. Both settings must be in place before the words are processed.
    application->prefsPrintDupes = false;
    Window1 *w = open(24, true);
    ASSERT_EQ(w->numberDecoders, 24);
    // A parser for every slot, none shared, and a display buffer for every
    // decoder, each registered with the library under its own index.
    std::set<const void *> parsers;
    for (const auto &p : w->aleParsers) {
        EXPECT_NE(p, nullptr);
        parsers.insert(p.get());
    }
    // A set drops repeated pointers, so it reaches the full slot count only if no two slots share
    // a parser.
    EXPECT_EQ(parsers.size(), size_t(DecoderSlotBound + 1));
    std::set<std::string> registered;
    // The decoder index is the text after the last blank of a recorded call: a call ending in "
    // 23" gives "23". Whole strings are compared, so decoder 23 can't pass for decoder 3.
    for (const auto &call : fake.callsTo("SetAleAudioDisplayBuf"))
        registered.insert(call.substr(call.rfind(' ') + 1));
    for (int dec : {0, 23})
        EXPECT_TRUE(registered.count(std::to_string(dec))) << dec;
    EXPECT_NE(w->audioMB[23], nullptr);

    // The last decoder's message memory is its own: its repeat is dropped,
    // the first decoder still prints the same word.
    const QString word = QStringLiteral("1704164645  2K7A12");
    // Ten digits of Unix time (1704164645 is 2024-01-02 03:04:05 UTC), two blanks and six
    // characters make 18. The assert catches a lost blank here, before it shows up as a puzzling
    // missing word below.
    ASSERT_EQ(word.size(), 18);
    for (int64_t dec : {23, 23, 0})
        w->ProcessDecodeText(word, dec);
    for (int64_t dec : {0, 23})
        EXPECT_EQ(w->TextAreaDecode(dec)->toPlainText().count(QStringLiteral("ALE Word: TO K7A")), 1) << dec;
}

TEST_F(WindowTest, PagesFollowTheNumberOfDecoders)
{
    struct Case {
        int64_t configured;
        bool enable24;
        int64_t decoders;
    };
    // Five decoders without the 24-decoder option are cut to three, and the cut number is also
    // what prefsNumDecoders holds afterwards.
    const Case cases[] = {{1, false, 1}, {3, false, 3}, {5, false, 3}, {24, true, 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.configured);
        // Each case needs fresh settings and a fresh window. The framework has already run SetUp
        // once, so the order is TearDown first; the framework's own TearDown then ends the last
        // case.
        TearDown();
        SetUp();
        Window1 *w = open(c.configured, c.enable24);
        ASSERT_EQ(w->numberDecoders, c.decoders);
        EXPECT_EQ(application->prefsNumDecoders, c.decoders);
        QStringList expected;
        for (int64_t k = 1; k <= c.decoders; ++k)
            expected << QString::number(k);
        expected << QStringLiteral("Combined");
        EXPECT_EQ(pageCaptions(w), expected);
        EXPECT_EQ(w->TabPanel1->PanelCount(), c.decoders + 1);
        EXPECT_EQ(w->TabPanel1->Value(), 0);

        // Every array has one member per decoder, member k on page k.
        for (const QString &name : Window1::decoderPageControlNames()) {
            const QList<QWidget *> members = w->controlArray(name);
            ASSERT_EQ(members.size(), c.decoders) << name.toStdString();
            for (int k = 0; k < members.size(); ++k) {
                EXPECT_EQ(Window1::controlIndex(members[k]), k);
                EXPECT_EQ(pageOf(w, members[k]), k) << name.toStdString();
            }
        }
        // Pages count from 0, so with n decoders their pages are 0 to n-1 and Combined is page n:
        // three decoders put it at index 3.
        EXPECT_EQ(pageOf(w, w->combinedTextArea), c.decoders);
        EXPECT_EQ(pageOf(w, w->CheckingForNewFilesLabel), 0);
        // The last valid index is one less than the number of decoders; the first one past it must
        // throw rather than return a null control.
        EXPECT_THROW(w->CheckBoxGraph(c.decoders), NilObjectException);
    }
}

// Setting a value on a new control normally emits its change signal. If that reached the handlers
// while the arrays grow, they could write design values over the stored settings of decoders 2 and
// 3, so those entries get recognisable values first.
TEST_F(WindowTest, CreatingControlsRunsNoHandlerAndLeavesTheSettings)
{
    application->prefsSoundChannel[1] = 1;
    application->prefsInputGain[1] = 37;
    application->prefsFrequency[2] = QStringLiteral("7102 USB");
    application->prefsGraphing[2] = 0;
    // A full copy, not a reference, so that it keeps the old values if the window changes the live
    // settings.
    const SettingsModel before = *application;

    Window1 w;
    // Skipping open() means the count has to be set by hand: the design's one decoder is what
    // SetNumberOfDecoders grows from.
    w.numberDecoders = 1;
    w.SetNumberOfDecoders(3);

    // The streamed part is evaluated only when the expectation fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(events.empty()) << events.front().first.toStdString();
    EXPECT_EQ(application->prefsSoundChannel, before.prefsSoundChannel);
    EXPECT_EQ(application->prefsInputGain, before.prefsInputGain);
    EXPECT_EQ(application->prefsFrequency, before.prefsFrequency);
    EXPECT_EQ(application->prefsGraphing, before.prefsGraphing);
    EXPECT_EQ(application->prefsSuppressBad, before.prefsSuppressBad);
    EXPECT_EQ(application->defaultSoundInputDevice, before.defaultSoundInputDevice);
    EXPECT_TRUE(fake.callsTo("StartAleSoundInput").empty());
}

TEST_F(WindowTest, ClonesCarryTheDesignValuesNotMemberZerosState)
{
    // Made as start-up makes them, before the stored settings are restored.
    auto window = std::make_unique<Window1>();
    Window1 *w = window.get();
    w->numberDecoders = 1;
    // Member 0 moved away from its design before the comparison.
    {
        // The blockers keep these three changes from running handlers, so only the widgets of
        // member 0 differ from the design. They end with this block, before the clones are made.
        const QSignalBlocker b1(w->InputGainSlider(0)), b2(w->PopupMenuChannel(0)), b3(w->CheckBoxGraph(0));
        w->InputGainSlider(0)->setValue(20);
        w->PopupMenuChannel(0)->setCurrentIndex(1);
        w->CheckBoxGraph(0)->setChecked(true);
    }
    w->SetNumberOfDecoders(3);
    for (int64_t k = 1; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Member 0 stands at 20 by now; a clone showing 20 would have copied its state instead of
        // the design value. The channel "Left" and the unchecked graph box below tell the two
        // apart in the same way.
        EXPECT_EQ(w->InputGainSlider(k)->value(), 100);
        EXPECT_EQ(w->InputGainSlider(k)->minimum(), 0);
        EXPECT_EQ(w->InputGainSlider(k)->maximum(), 100);
        EXPECT_EQ(w->InputGainSlider(k)->pageStep(), 20);
        EXPECT_EQ(w->VolumeProgressBar(k)->value(), 50);
        EXPECT_EQ(w->VolumeProgressBar(k)->maximum(), 32767);
        EXPECT_EQ(w->PopupMenuChannel(k)->currentText(), QStringLiteral("Left"));
        EXPECT_EQ(w->PopupMenuChannel(k)->count(), 2);
        EXPECT_EQ(w->PopupMenuChannel(k)->itemText(1), QStringLiteral("Right"));
        EXPECT_EQ(w->SoundInputPopupMenu(k)->count(), 0);
        EXPECT_EQ(w->LabelStatus(k)->text(), QStringLiteral("-"));
        EXPECT_EQ(w->LabelSoundInput(k)->text(), QStringLiteral("Sound Input:"));
        EXPECT_EQ(w->LabelVolume(k)->text(), QStringLiteral("Volume:"));
        EXPECT_EQ(w->LabelGain(k)->text(), QStringLiteral("Gain:"));
        EXPECT_EQ(w->LabelFrequency(k)->text(), QStringLiteral("Frequency:"));
        EXPECT_EQ(w->Label1(k)->text(), QStringLiteral("kHz"));
        EXPECT_EQ(w->CheckBoxGraph(k)->text(), QStringLiteral("Graph"));
        EXPECT_FALSE(w->CheckBoxGraph(k)->isChecked());
        // isHidden() tells whether the control itself was hidden. isVisible() would be false for
        // all of them here, because the window has not been shown.
        EXPECT_FALSE(w->CheckBoxGraph(k)->isHidden());
        EXPECT_EQ(w->CheckBoxSuppress(k)->text(), QStringLiteral("Suppress Parity Errors"));
        EXPECT_TRUE(w->CheckBoxSuppress(k)->isHidden());
        EXPECT_TRUE(w->TextFieldFrequency(k)->text().isEmpty());
        EXPECT_TRUE(w->TextAreaDecode(k)->toPlainText().isEmpty());
        // Same place on its own page as member 0 on page "1".
        for (const QString &name : Window1::decoderPageControlNames()) {
            QWidget *clone = w->controlArray(name).at(k);
            QWidget *first = w->controlArray(name).at(0);
            // Geometry is relative to the parent page, so equal rectangles mean the same place
            // although the two controls are on different pages.
            EXPECT_EQ(clone->geometry(), first->geometry()) << name.toStdString();
            // Equal geometry alone is not enough: a clone with other locked edges would match now
            // and drift away at the first resize.
            EXPECT_EQ(w->lockedEdges(clone), w->lockedEdges(first)) << name.toStdString();
        }
    }
}

TEST_F(WindowTest, AMemberZeroSitsAtItsDesignPosition)
{
    struct Case {
        const char *name;
        QRect rect;
    };
    // Each rectangle is x, y, width, height. CanvasTones starts at 882, so only eight pixels of
    // its width lie inside the 890-wide panel at design size.
    const Case cases[] = {
        {"LabelSoundInput", {20, 39, 81, 20}},     {"SoundInputPopupMenu", {105, 38, 248, 20}},
        {"PopupMenuChannel", {365, 38, 80, 20}},   {"LabelVolume", {467, 38, 55, 20}},
        {"VolumeProgressBar", {529, 38, 70, 20}},  {"LabelGain", {614, 39, 39, 21}},
        {"InputGainSlider", {660, 38, 80, 23}},    {"CanvasSpectrum", {750, 31, 120, 60}},
        {"CanvasTones", {882, 31, 120, 60}},       {"LabelFrequency", {20, 71, 75, 20}},
        {"TextFieldFrequency", {107, 70, 90, 22}}, {"Label1", {210, 71, 35, 20}},
        {"CheckBoxSuppress", {268, 71, 168, 20}},  {"CheckBoxGraph", {448, 71, 69, 20}},
        {"LabelStatus", {529, 70, 207, 20}},       {"CanvasDemod", {20, 95, 850, 39}},
        {"TextAreaDecode", {20, 138, 850, 338}},
    };
    Window1 *w = open(1);
    ASSERT_EQ(w->TabPanel1->size(), QSize(890, 496));
    for (const Case &c : cases) {
        QWidget *control = w->controlArray(QString::fromLatin1(c.name)).at(0);
        // Window coordinates: pages span the panel, which starts at the content area's origin.
        EXPECT_EQ(control->mapTo(w->TabPanel1, QPoint(0, 0)), c.rect.topLeft()) << c.name;
        EXPECT_EQ(control->size(), c.rect.size()) << c.name;
    }
    EXPECT_EQ(w->combinedTextArea->geometry(), QRect(20, 38, 850, 438));
    EXPECT_EQ(w->CheckingForNewFilesLabel->geometry(), QRect(20, 473, 850, 20));
}

// A control locked to opposite edges stretches and keeps its margins. In the 890 x 496 design the
// combined pane leaves 20 on the left, right and bottom and 38 on top, so at 1200 x 700 it becomes
// 1200-40 = 1160 wide and 700-58 = 642 high.
TEST_F(WindowTest, ResizingKeepsTheLockedEdges)
{
    Window1 *w = open(3);
    // The window is taller than the panel by its menu. Adding that difference to the requested
    // height gives the panel exactly 700, whatever height the menu has on this platform.
    const int menuHeight = w->height() - w->TabPanel1->height();
    w->resize(1200, 700 + menuHeight);
    QApplication::processEvents();
    ASSERT_EQ(w->TabPanel1->size(), QSize(1200, 700));
    EXPECT_EQ(w->combinedTextArea->geometry(), QRect(20, 38, 1160, 642));
    // Locked to the bottom but not the top, the label keeps its height of 20 and the 3 pixels
    // below it: 700-23 = 677.
    EXPECT_EQ(w->CheckingForNewFilesLabel->geometry(), QRect(20, 677, 1160, 20));
    // Page 0 is the selected one, so members 1 and 2 check that pages out of view are laid out as
    // well.
    for (int64_t k = 0; k < 3; ++k) {
        EXPECT_EQ(w->TextAreaDecode(k)->geometry(), QRect(20, 138, 1160, 542));
        EXPECT_EQ(w->CanvasDemod(k)->geometry(), QRect(20, 95, 1160, 39));
        EXPECT_EQ(w->CanvasTones(k)->geometry(), QRect(882, 31, 120, 60));
    }

    // The smallest window.
    w->resize(100, 100);
    QApplication::processEvents();
    ASSERT_EQ(w->TabPanel1->size(), QSize(890, 350));
    EXPECT_EQ(w->combinedTextArea->geometry(), QRect(20, 38, 850, 292));
    EXPECT_EQ(w->CheckingForNewFilesLabel->geometry(), QRect(20, 327, 850, 20));
    EXPECT_EQ(w->TextAreaDecode(2)->geometry(), QRect(20, 138, 850, 192));
    EXPECT_EQ(w->LabelStatus(2)->geometry(), QRect(529, 70, 207, 20));
}

// Resizing works from remembered edge distances, so moving a control through setControlGeometry
// has to renew them. With the design's top distance of 138 still in force, the next resize would
// undo the move.
TEST_F(WindowTest, AControlMovedByCodeKeepsItsNewDistancesOnResize)
{
    Window1 *w = open(1);
    const int menuHeight = w->height() - w->TabPanel1->height();
    DecodeTextArea *pane = w->TextAreaDecode(0);
    // What the graph box does when it hides the strip: pane up to 92, bottom edge kept.
    w->setControlGeometry(pane, QRect(20, 92, 850, 384));
    w->resize(1000, 600 + menuHeight);
    QApplication::processEvents();
    // The old bottom edge, 138+338, equals the new one, 92+384 = 476, which leaves 20 below. At
    // 1000 x 600 that gives a height of 600-92-20 = 488 and a width of 960.
    EXPECT_EQ(pane->geometry(), QRect(20, 92, 960, 488));
}

TEST_F(WindowTest, ACloneReachesTheSharedHandlerWithItsIndex)
{
    Window1 *w = open(3);
    // Opening the window may have recorded events of its own; they are dropped so that the lists
    // below hold nothing but the five changes made here.
    events.clear();
    w->CheckBoxGraph(2)->toggle();
    // A slider emits valueChanged only when the value really changes, so the new value must differ
    // from whatever the window opened with.
    w->InputGainSlider(1)->setValue(w->InputGainSlider(1)->value() == 40 ? 41 : 40);
    // The menu has two entries, so 1 minus the index always picks the other one and the change
    // signal is certain.
    w->PopupMenuChannel(2)->setCurrentIndex(1 - w->PopupMenuChannel(2)->currentIndex());
    w->TextFieldFrequency(1)->setText(QStringLiteral("10.5"));
    w->CheckBoxSuppress(2)->toggle();
    EXPECT_EQ(eventsOf("Window1.CheckBoxGraph_Action"), std::vector<int64_t>{2});
    EXPECT_EQ(eventsOf("Window1.InputGainSlider_ValueChanged"), std::vector<int64_t>{1});
    EXPECT_EQ(eventsOf("Window1.PopupMenuChannel_Change"), std::vector<int64_t>{2});
    EXPECT_EQ(eventsOf("Window1.TextFieldFrequency_TextChange"), std::vector<int64_t>{1});
    EXPECT_EQ(eventsOf("Window1.CheckBoxSuppress_Action"), std::vector<int64_t>{2});

    // The pane's context menu acts on the clone that raised it, and on nothing else.
    for (int64_t k = 0; k < 3; ++k)
        w->TextAreaDecode(k)->setPlainText(QStringLiteral("line of decoder %1").arg(k + 1));
    w->combinedTextArea->setPlainText(QStringLiteral("combined"));
    QMenu menu;
    // The handler is called directly with a menu that is never shown, since running a real context
    // menu would wait for the user.
    ASSERT_TRUE(w->TextAreaDecode_ConstructContextualMenu(w->TextAreaDecode(1), &menu, 5, 5));
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Select all"));
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Copy text"));
    EXPECT_EQ(menu.actions()[2]->text(), QStringLiteral("Clear text"));
    EXPECT_TRUE(w->TextAreaDecode_ContextualMenuAction(w->TextAreaDecode(1), menu.actions()[2]));
    EXPECT_TRUE(w->TextAreaDecode(1)->toPlainText().isEmpty());
    EXPECT_FALSE(w->TextAreaDecode(0)->toPlainText().isEmpty());
    EXPECT_FALSE(w->TextAreaDecode(2)->toPlainText().isEmpty());
    EXPECT_EQ(w->combinedTextArea->toPlainText(), QStringLiteral("combined"));
}

TEST_F(WindowTest, PaneMenuCopiesOnlyTheSelection)
{
    Window1 *w = open(1);
    DecodeTextArea *pane = w->combinedTextArea;
    pane->setPlainText(QStringLiteral("alpha beta"));
    QTextCursor cursor = pane->textCursor();
    // The first call sets both anchor and position, the second moves the position alone: 0 to 5
    // selects "alpha".
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);
    QMenu menu;
    ASSERT_TRUE(w->combinedTextArea_ConstructContextualMenu(pane, &menu, 0, 0));
    // Clearing first makes sure that the text read back comes from this copy and not from an
    // earlier test or another program.
    QApplication::clipboard()->clear();
    w->combinedTextArea_ContextualMenuAction(pane, menu.actions()[1]);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alpha"));
    w->combinedTextArea_ContextualMenuAction(pane, menu.actions()[0]);
    EXPECT_EQ(pane->textCursor().selectedText(), QStringLiteral("alpha beta"));
    // An item of another number does nothing.
    QAction other(QStringLiteral("other"));
    // The item is identified by the number in its data, not by its caption. An unknown number
    // still returns true and leaves the text alone.
    other.setData(7);
    EXPECT_TRUE(w->combinedTextArea_ContextualMenuAction(pane, &other));
    EXPECT_EQ(pane->toPlainText(), QStringLiteral("alpha beta"));
}

// A copy of a pane is its text alone. The rich-text copy a text edit gives
// besides duplicates the whole selection as a document and writes it out as
// HTML when the clipboard is read: a full pane held the window for over a
// second. The text is the one that copy gave: lines end in "\n", a
// no-break space is a space.
TEST_F(WindowTest, CopyingFromAPaneGivesItsTextOnly)
{
    Window1 *w = open(1);
    DecodeTextArea *pane = w->TextAreaDecode(0);
    // Read as Latin-1, e9 is é, a0 a no-break space and b0 the degree sign. Only the no-break
    // space should change in the copy.
    pane->appendLines({QStringLiteral("[01 7850 USB ] TO K7A"), QString::fromLatin1("caf\xe9\xa0n\xb0 2"),
                       QStringLiteral("last")});
    QTextCursor cursor = pane->textCursor();
    // Position 13 lies just before the closing bracket of the first line, so the selection starts
    // in mid-line and runs over the following lines to the end.
    cursor.setPosition(13);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);
    QMenu menu;
    ASSERT_TRUE(w->TextAreaDecode_ConstructContextualMenu(pane, &menu, 0, 0));
    QApplication::clipboard()->clear();
    w->TextAreaDecode_ContextualMenuAction(pane, menu.actions()[1]);
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // The list must hold this one format; a text edit's usual rich copy would add HTML and other
    // document formats to it.
    EXPECT_EQ(copied->formats().join(u' ').toStdString(), "text/plain");
    EXPECT_EQ(copied->text(), QString::fromLatin1("] TO K7A\ncaf\xe9 n\xb0 2\nlast\n"));
}

// Trimming happens in batches: a pane may grow past MaxLines and is cut back only when the excess
// reaches TrimBatch. Trimming at each new line would cost work on every append.
TEST_F(WindowTest, APaneKeepsItsLatestLinesOnly)
{
    Window1 *w = open(1);
    const auto lines = [](const DecodeTextArea *pane) { return pane->toPlainText().split(u'\n'); };
    for (DecodeTextArea *pane : {w->TextAreaDecode(0), w->combinedTextArea}) {
        QString many;
        for (int i = 0; i < DecodeTextArea::MaxLines; ++i)
            many += QStringLiteral("line %1\n").arg(i);
        pane->appendAtEnd(many);
        for (int i = 0; i < DecodeTextArea::TrimBatch - 1; ++i)
            pane->appendAtEnd(QStringLiteral("new %1\n").arg(i));
        QStringList kept = lines(pane);
        // The text ends in a line break, so the split adds an empty last element: MaxLines +
        // TrimBatch - 1 lines give MaxLines + TrimBatch parts, one line short of a trim.
        ASSERT_EQ(kept.size(), DecodeTextArea::MaxLines + DecodeTextArea::TrimBatch);
        EXPECT_EQ(kept.front(), QStringLiteral("line 0"));

        // The next line takes the pane back to its latest MaxLines lines, the oldest gone.
        pane->appendAtEnd(QStringLiteral("last\n"));
        kept = lines(pane);
        ASSERT_EQ(kept.size(), DecodeTextArea::MaxLines + 1);
        EXPECT_EQ(kept.front(), QStringLiteral("line %1").arg(DecodeTextArea::TrimBatch));
        EXPECT_EQ(kept[kept.size() - 2], QStringLiteral("last"));
        EXPECT_TRUE(kept.back().isEmpty());
    }
}

// Many decoders share the lines that three keep, so that days of traffic on
// all of them stay within bounds; the combined pane keeps its full share.
TEST_F(WindowTest, ManyDecodersShareTheLinesTheirPanesKeep)
{
    Window1 *w = open(24, true);
    ASSERT_EQ(w->numberDecoders, 24);
    const int share = DecoderPanesLines / 24;
    // The combined pane gets share + TrimBatch + 1 lines in all. This bound keeps that within
    // MaxLines, so a trimmed combined pane could only mean that it was wrongly given a decoder's
    // share.
    ASSERT_LT(share + DecodeTextArea::TrimBatch, DecodeTextArea::MaxLines);
    QString many;
    // Exactly enough lines to set off one trim in a decoder pane: it falls back to `share` lines,
    // beginning with number TrimBatch, and the line "last" then stays as untrimmed excess.
    for (int i = 0; i < share + DecodeTextArea::TrimBatch; ++i)
        many += QStringLiteral("line %1\n").arg(i);
    for (DecodeTextArea *pane : {w->TextAreaDecode(0), w->TextAreaDecode(23), w->combinedTextArea}) {
        pane->appendAtEnd(many);
        pane->appendAtEnd(QStringLiteral("last\n"));
    }
    for (DecodeTextArea *pane : {w->TextAreaDecode(0), w->TextAreaDecode(23)}) {
        const QStringList kept = pane->toPlainText().split(u'\n');
        // Its latest `share` lines, and the one after them that is not yet a batch.
        ASSERT_EQ(kept.size(), share + 2);
        EXPECT_EQ(kept.front(), QStringLiteral("line %1").arg(DecodeTextArea::TrimBatch));
        EXPECT_EQ(kept[kept.size() - 2], QStringLiteral("last"));
    }
    // Nothing was trimmed here: the filling lines, the line "last" and the empty block after the
    // final line break.
    EXPECT_EQ(w->combinedTextArea->document()->blockCount(), share + DecodeTextArea::TrimBatch + 2);
}

TEST_F(WindowTest, TypingIntoAPaneChangesNothing)
{
    Window1 *w = open(2);
    for (DecodeTextArea *pane : {w->TextAreaDecode(1), w->combinedTextArea}) {
        pane->setPlainText(QStringLiteral("received"));
        pane->setFocus();
        QTest::keyClicks(pane, QStringLiteral("abc"));
        QTest::keyClick(pane, Qt::Key_Return);
        QTest::keyClick(pane, Qt::Key_Backspace);
        QTest::keyClick(pane, Qt::Key_Delete);
        EXPECT_EQ(pane->toPlainText(), QStringLiteral("received"));
    }
    // The handler did run with the pane's index, so the text survived because the keys were
    // rejected, not because they went astray for lack of focus.
    EXPECT_FALSE(eventsOf("Window1.TextAreaDecode_KeyDown").empty());
    EXPECT_EQ(eventsOf("Window1.TextAreaDecode_KeyDown").front(), 1);
}

TEST_F(WindowTest, ClearDecodesEmptiesThePaneOfTheSelectedPage)
{
    struct Case {
        int page;
        std::vector<bool> emptied; // panes 0..2, then the combined pane
    };
    // With three decoders the pages are 0 to 2 and Combined is 3, which matches the order of the
    // flags. Page 2 is left to the clear-all check.
    const Case cases[] = {
        {0, {true, false, false, false}}, {1, {false, true, false, false}}, {3, {false, false, false, true}}};
    Window1 *w = open(3);
    const auto fill = [w] {
        for (int64_t k = 0; k < 3; ++k)
            w->TextAreaDecode(k)->setPlainText(QStringLiteral("x"));
        w->combinedTextArea->setPlainText(QStringLiteral("x"));
    };
    const auto emptied = [w] {
        std::vector<bool> out;
        for (int64_t k = 0; k < 3; ++k)
            out.push_back(w->TextAreaDecode(k)->toPlainText().isEmpty());
        out.push_back(w->combinedTextArea->toPlainText().isEmpty());
        return out;
    };
    for (const Case &c : cases) {
        // All panes are refilled for each case, otherwise a pane emptied by the case before would
        // count as cleared again.
        fill();
        w->TabPanel1->setValue(c.page);
        EXPECT_TRUE(w->_EditClearDecodes_Action());
        EXPECT_EQ(emptied(), c.emptied) << "page " << c.page;
    }
    fill();
    EXPECT_TRUE(w->_EditClearAllDecodes_Action());
    EXPECT_EQ(emptied(), (std::vector<bool>{true, true, true, true}));
}

TEST_F(WindowTest, EveryDecodePaneGetsTheTabInterval)
{
    Window1 *w = open(3);
    std::vector<DecodeTextArea *> panes = {w->combinedTextArea};
    for (int64_t k = 0; k < 3; ++k)
        panes.push_back(w->TextAreaDecode(k));
    for (DecodeTextArea *pane : panes) {
        const QTextOption option = pane->document()->defaultTextOption();
        // The interval is in points, 72 to the inch, while Qt wants pixels: an interval of 36
        // would be 48 pixels at 96 dpi.
        EXPECT_DOUBLE_EQ(option.tabStopDistance(), DefaultTabInterval * pane->logicalDpiX() / 72.0);
        EXPECT_TRUE(option.tabs().isEmpty());
    }

    // Text that carries fixed tab stops loses them; applying twice changes nothing more.
    DecodeTextArea *pane = w->TextAreaDecode(1);
    pane->setPlainText(QStringLiteral("a\tb\tc\td"));
    QTextCursor cursor(pane->document()->begin());
    QTextBlockFormat format;
    // Fixed stops belong to the block's own format and take precedence over the document's default
    // distance, so setting the default alone would not change this line.
    format.setTabPositions({QTextOption::Tab(30, QTextOption::LeftTab)});
    cursor.setBlockFormat(format);
    w->SetUnlimitedTab(pane);
    w->SetUnlimitedTab(pane);
    EXPECT_TRUE(pane->document()->begin().blockFormat().tabPositions().isEmpty());
    EXPECT_DOUBLE_EQ(pane->document()->defaultTextOption().tabStopDistance(),
                     DefaultTabInterval * pane->logicalDpiX() / 72.0);
    EXPECT_THROW(w->SetUnlimitedTab(nullptr), NilObjectException);
}

// isVisible() also depends on the parents, so a control counts as visible only while its page is
// the selected one. The label lives on page 0 and vanishes with it.
TEST_F(WindowTest, OnlyPageOneShowsTheFolderWatcherLine)
{
    Window1 *w = open(2);
    EXPECT_TRUE(w->CheckingForNewFilesLabel->isVisible());
    w->TabPanel1->setValue(1);
    QApplication::processEvents();
    EXPECT_FALSE(w->CheckingForNewFilesLabel->isVisible());
    EXPECT_TRUE(w->TextAreaDecode(1)->isVisible());
    EXPECT_FALSE(w->TextAreaDecode(0)->isVisible());
    w->TabPanel1->setValue(2);
    QApplication::processEvents();
    EXPECT_TRUE(w->combinedTextArea->isVisible());
}

TEST_F(WindowTest, TabMovesThroughAPageInItsDesignOrder)
{
    Window1 *w = open(2);
    w->activateWindow();
    // Keyboard focus is only given out in an active window; without this wait focusWidget() could
    // be null and the key clicks would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->TabPanel1->setValue(1);
    w->CheckBoxGraph(1)->setFocus();
    // This is not the left-to-right order on screen. The text pane is in the middle, so the test
    // also shows that Tab leaves a pane instead of being taken as text.
    const std::vector<QWidget *> expected = {w->InputGainSlider(1), w->SoundInputPopupMenu(1),
                                             w->TextAreaDecode(1), w->PopupMenuChannel(1),
                                             w->TextFieldFrequency(1)};
    for (QWidget *next : expected) {
        // The key goes to whatever has the focus now, so each step starts where the last one
        // ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}
