// The main window's shell on the scripted fake library, with scripted
// dialogs: text appearance and its menus, the logging items, Save Settings,
// decoder configuration files and the window geometry.

#include "AppFixture.h"
#include "FileSizeLimit.h"
#include "WatchedFifo.h"
#include "app/ExceptionGuard.h"
#include "app/SettingsFile.h"
#include "mainwindow/DecoderConfigurationFile.h"
#include "mainwindow/Window1.h"
#include "menus/MainMenuBar.h"
#include "wait_until.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QtTest/QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

using Calls = std::vector<std::string>;

// Runs each test with a reporter of its own, so whatever guard would report lands in reported and
// can be checked. Tests change fields of application, call open() to get the window, then drive it
// through its menus, commands and events. The helpers read the results back from the panes, the
// menu marks, the files in the docs folder and the calls recorded by the fake library.
class ShellWindowTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // setReporter() hands back the reporter it replaces, which is kept for TearDown(). The
        // lambda captures this, so it must not stay installed after the fixture is gone.
        previousReporter = guard::setReporter([this](const QString &where, const QString &what) {
            reported << where + QStringLiteral(": ") + what;
        });
    }
    void TearDown() override
    {
        // The old reporter returns before the base is torn down, so reports made during that
        // tear-down go to it and not to reported.
        guard::setReporter(std::move(previousReporter));
        AppFixture::TearDown();
    }

    // Stores the decoder count before asking for the window, then lets pending events run once. A
    // test that needs other settings at start-up, such as an automatic log or a recorded geometry,
    // sets them on application before calling this.
    Window1 *open(int64_t decoders)
    {
        application->prefsNumDecoders = decoders;
        Window1 *w = application->window1();
        QApplication::processEvents();
        return w;
    }

    // The panes whose appearance the settings give: each decoder's and the combined one.
    static QList<DecodeTextArea *> panes(const Window1 *w)
    {
        QList<DecodeTextArea *> out;
        for (int64_t i = 0; i < w->numberDecoders; ++i)
            out << w->TextAreaDecode(i);
        // The combined pane comes last: a window with 2 decoders gives 3 entries, and first() is
        // the pane of decoder 0.
        out << w->combinedTextArea;
        return out;
    }

    // Returns the data of all marked items in menu order, not just the first, so a comparison with
    // a one-item list also fails when an old mark was left standing.
    static QList<QVariant> checkedData(QMenu *menu)
    {
        QList<QVariant> out;
        for (QAction *a : menu->actions())
            if (a->isChecked())
                out << a->data();
        return out;
    }

    // Gives the first item with that data, or null if there is none. Callers use the result at
    // once, so the value asked for has to be in the menu.
    static QAction *itemWithData(QMenu *menu, const QVariant &data)
    {
        for (QAction *a : menu->actions())
            if (a->data() == data)
                return a;
        return nullptr;
    }

    // Replaces any file of that name in the docs folder. The file is closed, and so flushed, when
    // f goes out of scope at the return. The check is an EXPECT because the fatal ASSERT form
    // works only in functions returning void.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = docs.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    // A file that cannot be opened reads as empty, so a missing file and an empty one look the
    // same to the caller.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Keeps only the calls that start or stop an input; a match at position 0 is a prefix test.
    // The recorded list is emptied by the reading, so a test calls this once with the result
    // unused to drop what its preparation caused, and the next call shows only what came after.
    std::vector<std::string> inputCalls()
    {
        std::vector<std::string> out;
        for (const auto &c : fake.calls(true))
            if (c.rfind("StopAleSoundInput", 0) == 0 || c.rfind("StartAleSoundInput", 0) == 0)
                out.push_back(c);
        return out;
    }

    // One entry for each report, in the form "where: what".
    QStringList reported;
    guard::Reporter previousReporter;
};

} // namespace

// ---- Text appearance

TEST_F(ShellWindowTest, AFirstRunShowsBlackOnWhiteInTheDesignedFontAndMarksNothing)
{
    Window1 *w = open(2);
    for (DecodeTextArea *pane : panes(w)) {
        EXPECT_EQ(pane->palette().color(QPalette::Base), QColor(255, 255, 255));
        EXPECT_EQ(pane->palette().color(QPalette::Text), QColor(0, 0, 0));
        // QApplication::font(pane) is the default font for that widget's class, so the test
        // compares with whatever default the machine has and names no font.
        EXPECT_EQ(pane->font().family(), QApplication::font(pane).family());
        EXPECT_EQ(pane->font().pointSizeF(), QApplication::font(pane).pointSizeF());
    }
    EXPECT_TRUE(checkedData(w->EditSetTextFont()).isEmpty());
    EXPECT_TRUE(checkedData(w->EditSetTextSize()).isEmpty());
}

TEST_F(ShellWindowTest, FontAndSizeItemsReachEveryPaneAndMoveTheirMarks)
{
    Window1 *w = open(3);
    w->TabPanel1->setValue(1);
    QMenu *sizes = w->EditSetTextSize();
    QMenu *fonts = w->EditSetTextFont();
    ASSERT_FALSE(fonts->actions().isEmpty()) << "the test needs an installed font";

    itemWithData(sizes, 12)->trigger();
    EXPECT_EQ(application->prefsTextSize, 12);
    // Comparing the whole list shows that exactly one size is marked. After the next choice, a
    // mark left on 12 would make the list {12, 20} and fail.
    EXPECT_EQ(checkedData(sizes), QList<QVariant>{12});
    itemWithData(sizes, 20)->trigger();
    EXPECT_EQ(checkedData(sizes), QList<QVariant>{20});

    // Any installed family will do, since the expected name is read from the item's own data.
    QAction *font = fonts->actions().last();
    font->trigger();
    const QString family = font->data().toString();
    EXPECT_EQ(application->prefsTextFont, family);
    EXPECT_EQ(checkedData(fonts), QList<QVariant>{family});
    for (DecodeTextArea *pane : panes(w)) {
        EXPECT_EQ(pane->font().family(), family);
        EXPECT_EQ(pane->font().pointSize(), 20);
    }

    // Choosing the marked item again applies everything again.
    panes(w).first()->setFont(QFont(family, 7));
    // Size 20 is already the setting, so a command that skipped unchanged values would leave the 7
    // points set by hand. Triggering a checkable item can also toggle its mark off, which is why
    // the mark is checked once more.
    itemWithData(sizes, 20)->trigger();
    EXPECT_EQ(panes(w).first()->font().pointSize(), 20);
    EXPECT_EQ(checkedData(sizes), QList<QVariant>{20});
}

TEST_F(ShellWindowTest, ItemsAreKnownByTheirDataNotTheirCaption)
{
    Window1 *w = open(1);
    QAction *twelve = itemWithData(w->EditSetTextSize(), 12);
    // What a desktop theme's automatic mnemonics make of a caption.
    twelve->setText(QStringLiteral("1&2"));
    // The caption "1&2" no longer reads as the number 12, so the command can only get the size
    // from the item's data.
    twelve->trigger();
    EXPECT_EQ(application->prefsTextSize, 12);
    EXPECT_TRUE(twelve->isChecked());
}

TEST_F(ShellWindowTest, SettingsOutsideTheMenusAreAppliedAndMarkNothing)
{
    Window1 *w = open(2);
    application->prefsTextFont = QStringLiteral("A Font Removed Since");
    application->prefsTextSize = 44;
    // Writing the two fields does not restyle the panes; this call applies them. QFont::family()
    // gives the family that was asked for, even when no such font is installed, so the comparison
    // below holds for a made-up name.
    w->SetFontsAndStuff();
    for (DecodeTextArea *pane : panes(w)) {
        EXPECT_EQ(pane->font().family(), application->prefsTextFont);
        EXPECT_EQ(pane->font().pointSize(), 44);
    }
    EXPECT_TRUE(checkedData(w->EditSetTextFont()).isEmpty());
    EXPECT_TRUE(checkedData(w->EditSetTextSize()).isEmpty());

    // Back to no font and size 0: each pane keeps its family at the default size.
    application->prefsTextFont.clear();
    application->prefsTextSize = 0;
    w->SetFontsAndStuff();
    for (DecodeTextArea *pane : panes(w)) {
        // An empty family means "leave the family alone", so the name from the first half stays,
        // while size 0 means the default size and replaces the 44 points.
        EXPECT_EQ(pane->font().family(), QStringLiteral("A Font Removed Since"));
        EXPECT_EQ(pane->font().pointSizeF(), QApplication::font(pane).pointSizeF());
    }
}

TEST_F(ShellWindowTest, ColourCommandsOpenOnTheColourInEffectAndApplyTheChoice)
{
    Window1 *w = open(3);
    // Each row ties a command to its prompt, the setting it writes, the palette role it colours
    // and the colour its dialog must open on. The second row still expects white, because the
    // first command changes the text colour alone.
    const struct {
        bool (Window1::*command)();
        const char *prompt;
        Rgb SettingsModel::*setting;
        QPalette::ColorRole role;
        QColor initial;
    } commands[] = {
        {&Window1::_EditSetTextColor_Action, "Select the text color", &SettingsModel::prefsTextColor,
         QPalette::Text, QColor(0, 0, 0)},
        {&Window1::_EditSetBackgroundColor_Action, "Select the text background color",
         &SettingsModel::prefsBackgroundColor, QPalette::Base, QColor(255, 255, 255)},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.prompt);
        // Emptied for each command, so the count of 1 below covers this command's dialog only.
        dialogs->colorDialogs.clear();
        dialogs->colorToChoose = QColor(10, 20, 30);
        EXPECT_TRUE((w->*c.command)());
        ASSERT_EQ(dialogs->colorDialogs.size(), 1u);
        EXPECT_EQ(dialogs->colorDialogs[0].first, c.initial);
        EXPECT_EQ(dialogs->colorDialogs[0].second, QString::fromLatin1(c.prompt));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((*application).*c.setting, (Rgb{10, 20, 30}));
        for (DecodeTextArea *pane : panes(w))
            EXPECT_EQ(pane->palette().color(c.role), QColor(10, 20, 30));

        // Cancelling stores nothing and does not apply the appearance again.
        QPalette marked = w->TextAreaDecode(2)->palette();
        // Red is put on one pane behind the settings' back. Had the cancelled command applied the
        // appearance again, the pane would have gone back to 10, 20, 30.
        marked.setColor(c.role, Qt::red);
        w->TextAreaDecode(2)->setPalette(marked);
        dialogs->colorToChoose.reset();
        // The command returns true after a cancel too, so its result does not tell whether a
        // colour was chosen. The dialog still opened, this time on the colour stored by the first
        // round.
        EXPECT_TRUE((w->*c.command)());
        EXPECT_EQ(dialogs->colorDialogs.back().first, QColor(10, 20, 30));
        EXPECT_EQ((*application).*c.setting, (Rgb{10, 20, 30}));
        EXPECT_EQ(w->TextAreaDecode(2)->palette().color(c.role), QColor(Qt::red));
    }
    // Equal colours are the user's choice; only the next start's reader mends them.
    EXPECT_EQ(application->prefsTextColor, application->prefsBackgroundColor);
}

// ---- Logging items and Save Settings

TEST_F(ShellWindowTest, StartAndStopLoggingAreEnabledAsTheLogIsClosedOrOpen)
{
    Window1 *w = open(1);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    MainMenuBar &bar = MainMenuBar::instance();
    QAction *start = w->FileStartLogging();
    QAction *stop = w->FileStopLogging();

    bar.updateEnabling();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    dialogs->savePath = docs.filePath(QStringLiteral("decodes.txt"));
    // choose() has to leave the enabling up to date by itself: the items are checked right after
    // it, with no updateEnabling() in between.
    bar.choose(QStringLiteral("FileStartLogging"));
    ASSERT_NE(w->outputLoggingStream, nullptr);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());

    bar.choose(QStringLiteral("FileStopLogging"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    // A log that cannot be opened leaves none open.
    dialogs->savePath = docs.filePath(QStringLiteral("no such folder/decodes.txt"));
    bar.choose(QStringLiteral("FileStartLogging"));
    // The failure to open may come only after choose() has returned. The test therefore waits
    // until the logs have no work left and then refreshes the enabling itself.
    ASSERT_TRUE(waitUntil([w] { return w->decodeLogs.idle(); }, 240000));
    bar.updateEnabling();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
}

TEST_F(ShellWindowTest, AnAutomaticLogOpenAtStartUpEnablesStopLogging)
{
    // Both settings must be in place before open(), since the log is expected to be open as soon
    // as the window is there.
    application->prefsAutoLog = true;
    application->prefsAutoLoggingFilePath = docs.filePath(QStringLiteral("auto.txt"));
    Window1 *w = open(1);
    ASSERT_NE(w->outputLoggingStream, nullptr);
    MainMenuBar::instance().updateEnabling();
    EXPECT_FALSE(w->FileStartLogging()->isEnabled());
    EXPECT_TRUE(w->FileStopLogging()->isEnabled());
}

TEST_F(ShellWindowTest, SaveSettingsWritesTheSettingsFileEachTime)
{
    open(1);
    const QString path = SettingsFile::settingsFilePath(data.path());
    // Two different sizes show that the second save really writes: if only the first did, the file
    // would still hold 17 when 23 is expected.
    for (int64_t size : {17, 23}) {
        application->prefsTextSize = size;
        MainMenuBar::instance().choose(QStringLiteral("FileSaveSettings"));
        // A fresh model for each round, so the size compared below can only have come from the
        // file.
        SettingsModel back;
        ASSERT_EQ(SettingsFile::read(back, data.path(), docs.path()).outcome,
                  SettingsFile::ReadOutcome::Loaded);
        EXPECT_EQ(back.prefsTextSize, size);
    }
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(reported.isEmpty()) << reported.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ShellWindowTest, ASettingsFileThatCannotBeWrittenIsReported)
{
    open(1);
    // A file where the settings folder belongs.
    QDir(data.path()).removeRecursively();
    // The folder is removed with all its contents and made again empty, so the name taken by the
    // blocker is free. A plain file in a folder's place stops the write whatever the user's
    // permissions, so the test also works for root.
    QDir().mkpath(data.path());
    QFile blocker(data.filePath(QStringLiteral("QXV ALE")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    MainMenuBar::instance().choose(QStringLiteral("FileSaveSettings"));
    // Either way of telling the user is enough, a report through guard or a message dialog; the
    // check fails only if both stayed empty.
    EXPECT_FALSE(reported.isEmpty() && dialogs->messages.isEmpty()) << "a failed write passed in silence";
    EXPECT_FALSE(QFileInfo(SettingsFile::settingsFilePath(data.path())).isFile());
}

// ---- Decoder configurations

class ConfigurationTest : public ShellWindowTest {
protected:
    // Popup rows by name: Line, Mic, USB Audio (library position 1), USB
    // Audio (position 3), Not Used.
    Window1 *openWithDevices(int64_t decoders)
    {
        fake.addDevice("Mic", 2, 0);
        fake.addDevice("USB Audio", 1, 0);
        fake.addDevice("Speaker", 0, 2);
        fake.addDevice("USB Audio", 2, 0);
        fake.addDevice("Line", 2, 0);
        Window1 *w = open(decoders);
        // Drops the calls made while the window started, so tests see only what they cause.
        fake.calls(true);
        return w;
    }

    // Scripts the file dialog's answer and runs the open command. The command returns true for a
    // refused file as well, so a caller must look at the messages and at decoders() to learn the
    // outcome.
    void load(const QString &path)
    {
        dialogs->filesToChoose = {path};
        EXPECT_TRUE(window()->_FileOpenDecoderConfgiuration_Action());
    }

    Window1 *window() { return application->window1(); }

    // Pairs what the window shows for a decoder with what the settings hold for it, so one
    // comparison catches the two drifting apart. The row is kept next to the device name because
    // two devices share the name USB Audio and only the row tells them apart.
    struct Decoder {
        QString field;
        QString frequency;
        QString device;
        int row;
        int channel;
        bool operator==(const Decoder &) const = default;
    };
    std::vector<Decoder> decoders()
    {
        std::vector<Decoder> out;
        for (int64_t i = 0; i < window()->numberDecoders; ++i)
            out.push_back({window()->TextFieldFrequency(i)->text(), application->prefsFrequency[size_t(i)],
                           application->defaultSoundInputDevice[size_t(i)],
                           window()->SoundInputPopupMenu(i)->currentIndex(),
                           window()->PopupMenuChannel(i)->currentIndex()});
        return out;
    }
};

TEST_F(ConfigurationTest, ASavedConfigurationLoadsBackToTheSameDecoders)
{
    Window1 *w = openWithDevices(3);
    w->TextFieldFrequency(0)->setText(QStringLiteral(" 7102 USB "));
    w->PopupMenuChannel(0)->setCurrentIndex(1);
    w->SoundInputPopupMenu(0)->setCurrentIndex(0);
    w->TextFieldFrequency(1)->setText(QStringLiteral("14109"));
    // Row 3 is the second USB Audio. The file stores names only, and a name that occurs twice
    // loads as the later row; with row 2 chosen here, the decoder would come back on row 3 and
    // differ from saved.
    w->SoundInputPopupMenu(1)->setCurrentIndex(3);
    application->prefsCallsignsDirectory = docs.filePath(QStringLiteral("my calls"));
    const std::vector<Decoder> saved = decoders();
    ASSERT_EQ(saved[1].device, QStringLiteral("USB Audio"));
    ASSERT_EQ(saved[2].device, QStringLiteral("Not Used"));

    // An older, longer file of that name is replaced whole.
    const QString path = writeFile(QStringLiteral("three.txt"), QByteArray(500, 'x'));
    dialogs->savePath = path;
    EXPECT_TRUE(w->_FileSaveDecoderConfiguration_Action());
    ASSERT_EQ(dialogs->fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs->fileDialogs[0].suggestedName, QStringLiteral("Untitled.txt"));
    EXPECT_EQ(dialogs->fileDialogs[0].filter, application->textType.filter());
    // The layout is the count, then a frequency line and a device line for each decoder, then the
    // callsigns folder. Spaces around a frequency are kept, and the empty frequency of the third
    // decoder still takes a line of its own.
    EXPECT_EQ(readFile(path), QStringLiteral("3\n 7102 USB \nLine\n14109\nUSB Audio\n\nNot Used\n%1\n")
                                  .arg(application->prefsCallsignsDirectory)
                                  .toUtf8());

    // The channels are left alone because the file does not hold them: channel 1 of the first
    // decoder matches saved after the load only if loading does not touch it.
    for (int64_t i = 0; i < 3; ++i) {
        w->TextFieldFrequency(i)->setText(QStringLiteral("changed"));
        w->SoundInputPopupMenu(i)->setCurrentIndex(1);
    }
    application->prefsCallsignsDirectory = QStringLiteral("/elsewhere");
    fake.calls(true);

    load(path);
    EXPECT_EQ(decoders(), saved);
    EXPECT_EQ(application->prefsCallsignsDirectory, docs.filePath(QStringLiteral("my calls")));
    // The inputs end on the loaded devices, each on its decoder's own channel.
    const Calls calls = inputCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "StartAleSoundInput 3 0 1"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "StartAleSoundInput 2 1 0"), calls.end());
    EXPECT_EQ(calls.back(), "StopAleSoundInput 2") << "decoder 3 goes to \"Not Used\" last";
    EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConfigurationTest, AFileOfFewerDecodersChangesOnlyThoseAndTakesTheFolderAfterThem)
{
    Window1 *w = openWithDevices(3);
    for (int64_t i = 0; i < 3; ++i)
        w->TextFieldFrequency(i)->setText(QStringLiteral("old %1").arg(i));
    // The third decoder gets a real device, so that a load wrongly reaching past the file's single
    // decoder would show.
    w->SoundInputPopupMenu(2)->setCurrentIndex(1);
    const std::vector<Decoder> before = decoders();

    // Written by hand: its last line has no line end.
    load(writeFile(QStringLiteral("one.txt"), "1\n3596\nUSB Audio\n/calls one"));
    const std::vector<Decoder> after = decoders();
    // USB Audio again resolves to row 3, the later of the two devices with that name.
    EXPECT_EQ(after[0], (Decoder{"3596", "3596", "USB Audio", 3, 0}));
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(application->prefsCallsignsDirectory, QStringLiteral("/calls one"));
}

TEST_F(ConfigurationTest, AFileOfMoreDecodersLoadsTheRunningOnesAndPassesOverTheRest)
{
    Window1 *w = openWithDevices(1);
    w->SoundInputPopupMenu(0)->setCurrentIndex(1);
    inputCalls();

    // The folder's place follows from the count in the file, not from the decoders running: 1 + 2
    // * 3 = 7 lines come before it, so it is the eighth, although only the first pair is used.
    load(writeFile(QStringLiteral("three.txt"),
                   "3\n5000\nNo Such Device\n6000\nMic\n7000\nLine\n/calls three\n"));
    EXPECT_EQ(decoders().at(0), (Decoder{"5000", "5000", "Not Used", 4, 0}));
    EXPECT_EQ(inputCalls(), Calls{"StopAleSoundInput 0"}) << "an unknown device stops the input";
    EXPECT_EQ(application->prefsCallsignsDirectory, QStringLiteral("/calls three"));

    // "Not Used", as saved for a decoder without input, leaves it without one.
    load(writeFile(QStringLiteral("notused.txt"), "1\n5000\nNot Used\n/f\n"));
    EXPECT_EQ(w->SoundInputPopupMenu(0)->currentIndex(), 4);
    // The decoder already stood on Not Used after the first file, so loading the same choice makes
    // no further call to the library.
    EXPECT_TRUE(inputCalls().empty());
}

TEST_F(ConfigurationTest, AFileThatIsNoConfigurationChangesNothing)
{
    Window1 *w = openWithDevices(2);
    w->TextFieldFrequency(0)->setText(QStringLiteral("7102"));
    w->SoundInputPopupMenu(0)->setCurrentIndex(2);
    w->TextFieldFrequency(1)->setText(QStringLiteral("10145"));
    application->prefsCallsignsDirectory = QStringLiteral("/kept");
    const std::vector<Decoder> before = decoders();
    inputCalls();

    // Each name serves as the file's name and must turn up in the message. The "short" file
    // promises 2 decoders, which takes 1 + 2 * 2 + 1 = 6 lines, but has 4. The "huge count" one is
    // well formed apart from a count its few lines cannot match.
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"empty", ""},
        {"short", "2\n1\nMic\n2\n"},
        {"text", "Dear diary\nit rained\n"},
        {"huge count", "999999999999999\n1\nMic\n/f\n"},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        dialogs->messages.clear();
        load(writeFile(QString::fromLatin1(f.name), f.bytes));
        EXPECT_EQ(dialogs->messages.size(), 1) << dialogs->messages.join(QLatin1Char('\n')).toStdString();
        // value(0) gives an empty string when there is no message, so a failed count above does
        // not lead to an access out of range.
        EXPECT_TRUE(dialogs->messages.value(0).contains(QString::fromLatin1(f.name)));
        EXPECT_EQ(decoders(), before);
        EXPECT_EQ(application->prefsCallsignsDirectory, QStringLiteral("/kept"));
        EXPECT_TRUE(inputCalls().empty());
    }

    // What is no regular file, or is far larger than a configuration, is not
    // read at all; a FIFO with no writer would hold the window for ever.
    WatchedFifo fifo(docs.filePath(QStringLiteral("pipe")));
    ASSERT_TRUE(fifo.exists());
    // The FIFO is reached through a link, so the check has to judge the link's target and not the
    // link.
    ASSERT_TRUE(
        QFile::link(docs.filePath(QStringLiteral("pipe")), docs.filePath(QStringLiteral("fifo.txt"))));
    // Reading /dev/zero never comes to an end, and a device reports no useful size, so a size
    // limit alone would not stop it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), docs.filePath(QStringLiteral("zero.txt"))));
    QFile large(writeFile(QStringLiteral("large.txt"), "1\n1\nMic\n/f\n"));
    // The file begins with a valid configuration and is stretched to one byte over the limit, so
    // its size is the only ground for refusing it.
    ASSERT_TRUE(large.resize(DecoderConfigurationFile::MaxFileSize + 1));
    const struct {
        const char *name;
        const char *problem;
    } unread[] = {
        {"", "it is a folder"},
        {"fifo.txt", "it is not a regular file"},
        {"zero.txt", "it is not a regular file"},
        {"large.txt", "it is larger than 1 MiB, the most a decoder configuration may hold"},
    };
    for (const auto &u : unread) {
        SCOPED_TRACE(u.problem);
        dialogs->messages.clear();
        load(docs.filePath(QString::fromLatin1(u.name)));
        ASSERT_EQ(dialogs->messages.size(), 1);
        EXPECT_TRUE(dialogs->messages[0].endsWith(QLatin1String(u.problem)))
            << dialogs->messages[0].toStdString();
        EXPECT_EQ(decoders(), before);
        EXPECT_EQ(application->prefsCallsignsDirectory, QStringLiteral("/kept"));
    }
    // The right message alone would not prove this, since the FIFO could have been opened before
    // its kind was looked at.
    EXPECT_FALSE(fifo.openedForReading());

    // Cancelling asks nothing more and changes nothing.
    dialogs->messages.clear();
    // An empty list of files is how the scripted dialog plays a cancel.
    dialogs->filesToChoose.clear();
    EXPECT_TRUE(w->_FileOpenDecoderConfgiuration_Action());
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_EQ(decoders(), before);
}

TEST_F(ConfigurationTest, AValueTheFileCannotCarryIsRefusedBeforeAFileIsChosen)
{
    Window1 *w = openWithDevices(2);
    // The line break goes straight into the setting. Written out, this frequency would fill two
    // lines and shift every line after it, so a reader would take "USB" for the device.
    application->prefsFrequency[1] = QStringLiteral("7102\nUSB");
    const QString path = docs.filePath(QStringLiteral("refused.txt"));
    dialogs->savePath = path;
    EXPECT_TRUE(w->_FileSaveDecoderConfiguration_Action());
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].contains(QLatin1String("frequency of decoder 2")))
        << dialogs->messages[0].toStdString();
    // No dialog was opened, so the values are checked before the user is asked for a name. The
    // message counts decoders from 1, so index 1 is "decoder 2".
    EXPECT_TRUE(dialogs->fileDialogs.empty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ConfigurationTest, AFailedSaveIsReportedAndACancelledOneWritesNothing)
{
    Window1 *w = openWithDevices(1);
    dialogs->savePath = docs.filePath(QStringLiteral("no such folder/config.txt"));
    EXPECT_TRUE(w->_FileSaveDecoderConfiguration_Action());
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].contains(QLatin1String("no such folder")))
        << dialogs->messages[0].toStdString();

    dialogs->messages.clear();
    dialogs->savePath.clear();
    EXPECT_TRUE(w->_FileSaveDecoderConfiguration_Action());
    EXPECT_TRUE(dialogs->messages.isEmpty());
    // Covers both attempts: neither the failed save nor the cancelled one left a file in the docs
    // folder.
    EXPECT_EQ(QDir(docs.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ConfigurationTest, AWriteThatFailsHalfWayKeepsTheOldFile)
{
    Window1 *w = openWithDevices(1);
    // The 200 characters alone take the new contents past the 64-byte limit set below, while the
    // old file, 16 bytes long, is written before the limit applies.
    application->prefsCallsignsDirectory = QString(200, QLatin1Char('c'));
    const QString path = writeFile(QStringLiteral("kept.txt"), "1\n3596\nMic\n/old\n");
    dialogs->savePath = path;

    // A file size limit makes any write past 64 bytes fail, for root too.
    FileSizeLimit small(64);
    ASSERT_TRUE(small.active());
    // The result is kept and checked only after the limit is lifted, because the limit holds for
    // the whole process and would also hit files written by anything else in the meantime.
    const bool handled = w->_FileSaveDecoderConfiguration_Action();
    small.lift();

    EXPECT_TRUE(handled);
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].startsWith(QLatin1String("Could not save")))
        << dialogs->messages[0].toStdString();
    EXPECT_EQ(readFile(path), QByteArray("1\n3596\nMic\n/old\n"));
    // The old file is the only one left, so no partly written or temporary file stays beside it.
    EXPECT_EQ(QDir(docs.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"kept.txt"});
}

// ---- Geometry

TEST_F(ShellWindowTest, NothingIsRecordedBeforeTheRestoreHasRun)
{
    // This window is made directly and not through open(), so its restore has not run. If the
    // handlers recorded at this stage, the moves and resizes of start-up would overwrite the saved
    // geometry before it was used.
    Window1 w;
    application->savedXPos = 11;
    application->savedWidth = 0;
    w.Event_Moved();
    w.Event_Resized();
    EXPECT_EQ(application->savedXPos, 11);
    EXPECT_EQ(application->savedWidth, 0);
}

TEST_F(ShellWindowTest, AFirstRunAdoptsTheWindowsGeometryAndRecordsEachMoveAndResize)
{
    Window1 *w = open(1);
    EXPECT_TRUE(w->didSetOurPositionFromSaved);
    EXPECT_EQ(application->savedWidth, w->width());
    EXPECT_EQ(application->savedHeight, w->height());
    EXPECT_EQ(application->savedXPos, w->x());
    EXPECT_EQ(application->savedYPos, w->y());

    // The new place is recorded when the move event arrives, which may be later than move()
    // returns, so the test keeps events running until the values match.
    w->move(130, 140);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return application->savedXPos == 130 && application->savedYPos == 140; }, 10000));
    w->resize(1000, 420);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return application->savedWidth == 1000 && application->savedHeight == 420; }, 10000));
    EXPECT_EQ(application->savedXPos, w->x());
}

TEST_F(ShellWindowTest, AResizeScrollsEveryPaneToItsEndAndAMoveLeavesThem)
{
    Window1 *w = open(2);
    QString text;
    // 400 lines are meant to be more than a pane can show, so that each scroll bar has a range to
    // move in.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    for (DecodeTextArea *pane : panes(w))
        pane->setPlainText(text);
    QApplication::processEvents();
    const auto atTop = [&] {
        for (DecodeTextArea *pane : panes(w))
            pane->verticalScrollBar()->setValue(0);
    };
    const auto allAtEnd = [&] {
        // A maximum of 0 counts as a failure: value and maximum would then be equal without any
        // scrolling, and the check would pass for nothing.
        for (DecodeTextArea *pane : panes(w))
            if (pane->verticalScrollBar()->maximum() == 0 ||
                pane->verticalScrollBar()->value() != pane->verticalScrollBar()->maximum())
                return false;
        return true;
    };

    atTop();
    // The move is tried first, while the panes are at the top. Waiting for the recorded position
    // makes sure that the move has been handled before the scroll bars are read.
    w->move(w->x() + 7, w->y() + 9);
    EXPECT_TRUE(QTest::qWaitFor([&] { return application->savedXPos == w->x(); }, 10000));
    for (DecodeTextArea *pane : panes(w))
        EXPECT_EQ(pane->verticalScrollBar()->value(), 0);

    w->resize(w->width() + 30, w->height() + 40);
    EXPECT_TRUE(QTest::qWaitFor(allAtEnd, 10000));
}

TEST_F(ShellWindowTest, ARecordedGeometryOnTheScreenIsRestored)
{
    application->savedXPos = 50;
    application->savedYPos = 60;
    application->savedWidth = 900;
    application->savedHeight = 500;
    Window1 *w = open(1);
    // The geometry may settle only after open() returns, so position and size are awaited
    // together.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w->pos() == QPoint(50, 60) && w->size() == QSize(900, 500); }, 10000))
        << w->x() << "," << w->y() << " " << w->width() << "x" << w->height();
}
