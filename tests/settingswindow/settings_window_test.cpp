// The Settings window on the scripted fake library: its layout, what it shows
// when it opens, what it stores and passes to the library when it closes,
// the number-of-decoders and QTH rules, and its two buttons.

#include "AppFixture.h"
#include "app/ExceptionGuard.h"
#include "app/SettingsFile.h"
#include "mainwindow/Window1.h"
#include "settingswindow/WindowPrefs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace {

// Builds on AppFixture by swapping two outlets for lists the tests can inspect: revealed paths go
// into revealed, and whatever the guard reports goes into errors. The static helpers work on
// controls by object name, so a test can be written as a table of names and texts. A typical test
// calls open(), changes controls with enter(), calls close() and then compares the model, the
// scripted dialogs and the calls the fake library recorded.
class SettingsWindowTest : public AppFixture {
protected:
    // Revealing a file is recorded rather than handed to the desktop.
    void adjustEnvironment(App::Environment &env) override
    {
        // Returning true tells the application that the reveal succeeded, so a test sees the path
        // it asked for and no desktop window opens.
        env.revealFile = [this](const QString &path) {
            revealed << path;
            return true;
        };
    }

    void SetUp() override
    {
        // The base fixture comes first, and the reporter is swapped afterwards, so errors starts
        // empty and holds just what is reported from here on. setReporter() hands back the
        // reporter it replaces, which TearDown() needs.
        AppFixture::SetUp();
        previousReporter = guard::setReporter([this](const QString &where, const QString &what) {
            errors << where + QStringLiteral(": ") + what;
        });
        // Drops the calls recorded while the application started. The quitting test compares the
        // whole call list, so leftovers from the start would make it fail.
        fake.calls(true);
    }

    void TearDown() override
    {
        // The lambda installed in SetUp() captures this and writes to errors, so it must be gone
        // before the fixture is destroyed. Restoring first also means that reports made during the
        // base teardown go to the previous reporter.
        guard::setReporter(previousReporter);
        AppFixture::TearDown();
    }

    // The window as the Settings command makes it: laid out and filled.
    WindowPrefs *open() { return application->windowPrefs(); }

    // Closes it with its close button; the next reference makes a new one.
    void close(WindowPrefs *w)
    {
        // Closing stores the settings, but a deletion that Qt has deferred normally waits for the
        // event loop, which these tests do not run here. Sending the DeferredDelete events by hand
        // carries it out at once. The pointer w must not be used after this call.
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Finds a child by object name and, through T, by type; a control of another type counts as
    // not found. It throws instead of using ASSERT_TRUE, because a fatal assertion cannot be used
    // in a function that returns a value. The test framework reports the exception as a failure of
    // the running test.
    template <typename T = QWidget> static T *control(WindowPrefs *w, const QString &name)
    {
        T *c = w->findChild<T *>(name);
        if (!c)
            throw std::runtime_error("no control " + name.toStdString());
        return c;
    }

    // What a control shows: a popup its row, a check box "ticked" or
    // "unticked", a field or label its text.
    static QString shown(WindowPrefs *w, const QString &name)
    {
        // The kinds are tried in turn, and whatever is not a popup, check box or field is taken to
        // be a label. The name must therefore belong to one of these four kinds; a push button has
        // no shown text here.
        QWidget *c = control(w, name);
        if (auto *p = qobject_cast<QComboBox *>(c))
            return p->currentText();
        if (auto *b = qobject_cast<QCheckBox *>(c))
            return b->isChecked() ? QStringLiteral("ticked") : QStringLiteral("unticked");
        if (auto *f = qobject_cast<QLineEdit *>(c))
            return f->text();
        return qobject_cast<QLabel *>(c)->text();
    }

    // Changes a control as the user would.
    static void enter(WindowPrefs *w, const QString &name, const QString &input)
    {
        QWidget *c = control(w, name);
        if (auto *p = qobject_cast<QComboBox *>(c)) {
            // The match is exact and case-sensitive, and gives -1 when no row fits. ASSERT_GE then
            // leaves enter() alone, not the calling test, which goes on with the popup unchanged.
            const int row = p->findText(input);
            ASSERT_GE(row, 0) << name.toStdString() << " has no row " << input.toStdString();
            // A popup signals a change only if the row differs from the current one, so entering
            // the row already selected causes no reaction in the window.
            p->setCurrentIndex(row);
        } else if (auto *b = qobject_cast<QCheckBox *>(c)) {
            // Text other than "ticked" unticks the box. setChecked() emits toggled but not
            // clicked; tests that want a real click call click() on the box itself.
            b->setChecked(input == QLatin1String("ticked"));
        } else {
            qobject_cast<QLineEdit *>(c)->setText(input);
        }
    }

    static QStringList rows(QComboBox *popup)
    {
        QStringList out;
        for (int i = 0; i < popup->count(); ++i)
            out << popup->itemText(i);
        return out;
    }

    // The label and the field must agree: if just one of them is hidden, both this and qthHidden()
    // are false and the test fails. isHidden() is used because isVisible() would be false for
    // children of a window that was never shown.
    static bool qthShown(WindowPrefs *w) { return !w->LabelQTH->isHidden() && !w->TextFieldQTH->isHidden(); }
    static bool qthHidden(WindowPrefs *w) { return w->LabelQTH->isHidden() && w->TextFieldQTH->isHidden(); }

    // Paths handed to revealFile, in the order of the calls.
    QStringList revealed;
    // One entry per guard report, in the form "where: what".
    QStringList errors;
    // The reporter in force before SetUp(), kept so that TearDown() can put it back.
    guard::Reporter previousReporter;
};

// Compared word for word with the recorded messages, so a change to the alert's wording has to be
// made here too.
const QString Relaunch = QStringLiteral("Re-launch the app for the new number of decoders to take effect");

// ---- Layout

TEST_F(SettingsWindowTest, ControlsStandInsideTheContentAreaBelowTheMenuBarWithoutOverlapping)
{
    // The window is shown and its events processed before measuring, since the menu bar has no
    // dependable geometry until it has been laid out.
    WindowPrefs *w = open();
    w->show();
    QApplication::processEvents();
    EXPECT_EQ(w->windowTitle(), "Settings");
    QWidget *area = w->contentArea();
    EXPECT_EQ(area->size(), QSize(600, 400));
    ASSERT_TRUE(w->menuBar());
    EXPECT_GE(area->y(), w->menuBar()->geometry().bottom());
    // The user cannot resize it.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());

    QStringList titles;
    for (QAction *a : w->menuBar()->actions())
        titles << a->objectName();
    // Menus are compared by object name, not by visible title, and their order counts.
    EXPECT_EQ(titles, (QStringList{"FileMenu", "EditMenu", "CallsignsMenu"}));

    const QStringList names = WindowPrefs::controlNames();
    // Pins the number of names. Without it, a control dropped from controlNames() would silently
    // escape the checks in the loop below.
    ASSERT_EQ(names.size(), 37);
    QList<QRect> rects;
    for (const QString &name : names) {
        QWidget *c = control(w, name);
        EXPECT_EQ(c->parentWidget(), area) << name.toStdString();
        EXPECT_TRUE(c->isEnabled()) << name.toStdString();
        EXPECT_TRUE(QRect(0, 0, 600, 400).contains(c->geometry())) << name.toStdString();
        EXPECT_EQ(c->height(), qobject_cast<QLineEdit *>(c) ? 22 : 20) << name.toStdString();
        // Compares each control with those placed before it, so every pair is checked once: 37
        // controls make 666 pairs. rects and names grow in step, which is why index i gives the
        // name of the other control. Rectangles that merely touch do not count as overlapping.
        for (int i = 0; i < rects.size(); ++i)
            EXPECT_FALSE(rects[i].intersects(c->geometry()))
                << name.toStdString() << " overlaps " << names[i].toStdString();
        rects << c->geometry();
    }
    EXPECT_EQ(control(w, "PushButtonDataDir")->geometry(), QRect(443, 360, 137, 20));
    // The order of these rows matters beyond looks, because the row number is what the model
    // stores: "Print Organization" is 1 and "Print Details Also" is 2.
    EXPECT_EQ(rows(w->PopupMenuLookupCallsigns),
              (QStringList{"No Callsign Info", "Print Organization", "Print Details Also"}));
    // Stored by row number as well. UDXF is row 3, the value the QTH tests rely on, and "Tab
    // delimiter (3)" is row 4.
    EXPECT_EQ(rows(w->PopupMenuMsgFormat), (QStringList{"Space delimiter", "Tab delimiter (1)",
                                                        "Tab delimiter (2)", "UDXF", "Tab delimiter (3)"}));
    EXPECT_FALSE(w->PushButtonDataDir->isDefault() || w->PushButtonSetAutoLogFile->isDefault());
}

TEST_F(SettingsWindowTest, TabOrderFollowsTheDesignIndexes)
{
    WindowPrefs *w = open();
    // Holds the controls that accept Tab, 22 of the 37. TextFieldQTH is among them although it is
    // hidden for the default format, since the walk below does not look at visibility.
    const QStringList expected = {
        "PopupMenuNumDecoders",   "PopupMenuIntStep",          "PopupMenuSkipAfterDecode",
        "PopupMenuMinSignal",     "CheckBoxFilterNonAlphaNum", "PushButtonDataDir",
        "PopupMenuMaxBer",        "CheckBoxParseAleWordsOnly", "PopupMenuEndOfTxDeadTime",
        "CheckBoxIpcAutoConnect", "CheckBoxPrintDupes",        "PopupMenuLookupCallsigns",
        "PopupMenuMsgFormat",     "CheckBoxNeatFormatting",    "CheckBoxPrintDecodeFileInfo",
        "TextFieldQTH",           "CheckBoxAutoLog",           "PushButtonSetAutoLogFile",
        "PopupMenuMinRxWords",    "CheckBoxEnable24Decoders",  "TextFieldFileWaitTime",
        "CheckBoxDeleteFile"};
    const QStringList names = WindowPrefs::controlNames();
    QStringList chain;
    QWidget *first = control(w, expected.first());
    QWidget *c = first;
    // The focus chain is a ring that also holds widgets without Tab focus and ones that are not in
    // controlNames(), so both are filtered out. The body must run before the comparison, because
    // the walk starts on the very widget that ends it.
    do {
        if (names.contains(c->objectName()) && (c->focusPolicy() & Qt::TabFocus))
            chain << c->objectName();
        c = c->nextInFocusChain();
    } while (c != first);
    EXPECT_EQ(chain, expected);
}

// ---- Opening

struct Opening {
    // Names the case in failure messages.
    const char *what;
    // Changes the model after the defaults are set, so a case lists just the settings that differ
    // from them.
    std::function<void(SettingsModel &)> store;
    // Pairs of control name and the text that shown() must return for it.
    std::vector<std::pair<const char *, const char *>> shown;
    // What closing the untouched window stores.
    std::vector<std::pair<int64_t SettingsModel::*, int64_t>> stored = {};
};

TEST_F(SettingsWindowTest, OpeningShowsEveryStoredSetting)
{
    const Opening cases[] = {
        {"first-run defaults",
         [](SettingsModel &) {},
         {{"PopupMenuSkipAfterDecode", "10000"},
          {"PopupMenuIntStep", "30"},
          {"CheckBoxEnable24Decoders", "unticked"},
          {"PopupMenuNumDecoders", "1"},
          {"PopupMenuMinSignal", "1000"},
          {"CheckBoxFilterNonAlphaNum", "ticked"},
          {"PopupMenuMaxBer", "48"},
          {"PopupMenuEndOfTxDeadTime", "3"},
          {"CheckBoxParseAleWordsOnly", "ticked"},
          {"CheckBoxIpcAutoConnect", "unticked"},
          {"CheckBoxPrintDupes", "ticked"},
          {"PopupMenuLookupCallsigns", "No Callsign Info"},
          {"PopupMenuMsgFormat", "Space delimiter"},
          {"CheckBoxNeatFormatting", "unticked"},
          {"CheckBoxPrintDecodeFileInfo", "unticked"},
          {"TextFieldQTH", ""},
          {"CheckBoxAutoLog", "unticked"},
          {"LabelAutoLogFile", "Not set"},
          {"PopupMenuMinRxWords", "1"},
          {"TextFieldFileWaitTime", "0"},
          {"CheckBoxDeleteFile", "unticked"}}},
        {"every setting changed, some between rows",
         [](SettingsModel &m) {
             // Values between two rows select a neighbouring row: 28 shows as 30, and 750, equally
             // far from 500 and 1000, shows as 500. A value past the end takes the last row, so
             // 250 words becomes 100.
             m.prefsSkipAfterDecode = 15000;
             m.prefsIntegrationStep = 28;
             m.prefsEnable24Decoders = true;
             m.prefsNumDecoders = 10;
             m.prefsMinimumSignal = 750;
             m.prefsFilterNonAlphaNumeric = false;
             m.prefsMaxiumumBer = 0;
             m.prefsEndOfTxDeadTime = 10;
             m.prefsParseAleWordsOnly = false;
             m.prefsIpcAutoConnect = true;
             m.prefsPrintDupes = false;
             m.prefsLookupCallsigns = 2;
             m.prefsMsgDisplayFormat = 3;
             m.prefsNeatFormatting = true;
             m.prefsDisplayDecodingFileText = true;
             m.prefsLoggingQTH = QStringLiteral(" JN58 td ");
             m.prefsAutoLog = true;
             m.prefsAutoLoggingFilePath = QStringLiteral("/nowhere/decodes.txt");
             m.prefsReqMinNumberOfWords = 250;
             // The largest unsigned 32-bit number. It must appear in full, so it may not pass
             // through a signed 32-bit integer on its way to the field.
             m.prefsFileWaitTime = 4294967295;
             m.prefsDeleteWaveFile = true;
         },
         {{"PopupMenuSkipAfterDecode", "10000"},
          {"PopupMenuIntStep", "30"},
          {"CheckBoxEnable24Decoders", "ticked"},
          {"PopupMenuNumDecoders", "10"},
          {"PopupMenuMinSignal", "500"},
          {"CheckBoxFilterNonAlphaNum", "unticked"},
          {"PopupMenuMaxBer", "0"},
          {"PopupMenuEndOfTxDeadTime", "10"},
          {"CheckBoxParseAleWordsOnly", "unticked"},
          {"CheckBoxIpcAutoConnect", "ticked"},
          {"CheckBoxPrintDupes", "unticked"},
          {"PopupMenuLookupCallsigns", "Print Details Also"},
          {"PopupMenuMsgFormat", "UDXF"},
          {"CheckBoxNeatFormatting", "ticked"},
          {"CheckBoxPrintDecodeFileInfo", "ticked"},
          {"TextFieldQTH", " JN58 td "},
          {"CheckBoxAutoLog", "ticked"},
          {"LabelAutoLogFile", "/nowhere/decodes.txt"},
          {"PopupMenuMinRxWords", "100"},
          {"TextFieldFileWaitTime", "4294967295"},
          {"CheckBoxDeleteFile", "ticked"}}},
        {"values a damaged file can hold",
         [](SettingsModel &m) {
             // Out-of-range values show as the closest row, and closing then stores that row, so
             // the model is repaired: -7 becomes 10, and format -1 becomes 0. Five decoders become
             // 3 because the 24-decoder option is off by default.
             m.prefsSkipAfterDecode = -7;
             m.prefsMinimumSignal = 1000000000;
             m.prefsNumDecoders = 5;
             m.prefsLookupCallsigns = 9;
             m.prefsMsgDisplayFormat = -1;
             m.prefsReqMinNumberOfWords = 0;
         },
         {{"PopupMenuSkipAfterDecode", "10"},
          {"PopupMenuMinSignal", "500000000"},
          {"PopupMenuNumDecoders", "3"},
          {"PopupMenuLookupCallsigns", "Print Details Also"},
          {"PopupMenuMsgFormat", "Space delimiter"},
          {"PopupMenuMinRxWords", "1"}},
         {{&SettingsModel::prefsSkipAfterDecode, 10},
          {&SettingsModel::prefsMinimumSignal, 500000000},
          {&SettingsModel::prefsNumDecoders, 3},
          {&SettingsModel::prefsLookupCallsigns, 2},
          {&SettingsModel::prefsMsgDisplayFormat, 0},
          {&SettingsModel::prefsReqMinNumberOfWords, 1}}},
    };
    for (const Opening &c : cases) {
        // Assigns to the SettingsModel part of the application alone and leaves the rest of the
        // object as it is. The previous case has stored its values by closing, so without this
        // reset they would leak into the next one.
        static_cast<SettingsModel &>(*application) = SettingsModel();
        application->setDefaults();
        c.store(*application);
        WindowPrefs *w = open();
        for (const auto &[name, text] : c.shown)
            EXPECT_EQ(shown(w, QString::fromLatin1(name)), QString::fromUtf8(text)) << c.what << ": " << name;
        EXPECT_EQ(w->PopupMenuMinRxWords->count(), 100) << c.what;
        EXPECT_EQ(rows(w->PopupMenuMinSignal).size(), 27) << c.what;
        // Filling the window selects rows in the decoder popup, which must not bring up the
        // relaunch message. Afterwards okToAlert has to be true, and no message may have been
        // recorded.
        EXPECT_TRUE(w->okToAlert) << c.what;
        EXPECT_TRUE(dialogs->messages.isEmpty()) << c.what;
        close(w);
        // The list is empty for the first two cases, so this loop checks something in the
        // damaged-file case alone. Each setting is a pointer to member applied to the application.
        for (const auto &[setting, value] : c.stored)
            EXPECT_EQ((*application).*setting, value) << c.what;
    }
    // Opening reads the model only: the library hears of it when the window closes.
    EXPECT_EQ(fake.callsTo("SetAleSettings").size(), std::size(cases));
}

TEST_F(SettingsWindowTest, TheSettingsCommandKeepsAnOpenWindowAndItsEdits)
{
    EXPECT_TRUE(application->_EditSettings_Action());
    WindowPrefs *w = application->windowPrefs();
    enter(w, "PopupMenuIntStep", "25");
    // Repeating the command must neither replace the window nor refill it from the model. The
    // model still holds 30 at this point, so a refill would wipe out the 25 just entered.
    EXPECT_TRUE(application->_EditSettings_Action());
    EXPECT_EQ(application->windowPrefs(), w);
    EXPECT_EQ(shown(w, "PopupMenuIntStep"), "25");
    EXPECT_EQ(application->prefsIntegrationStep, 30);
    close(w);
    EXPECT_EQ(application->prefsIntegrationStep, 25);
    // A new window shows what the closing stored.
    EXPECT_NE(application->windowPrefs(), nullptr);
    // The content is what shows that the value was stored. Comparing the new pointer with the old
    // one would prove nothing, as a new window may be given the address of a deleted one.
    EXPECT_EQ(shown(application->windowPrefs(), "PopupMenuIntStep"), "25");
}

// ---- Closing

TEST_F(SettingsWindowTest, ClosingUntouchedStoresTheSameSettingsAndPassesTheDefaultsToTheLibrary)
{
    // The encoded form covers what the settings file keeps in one comparison, so a setting altered
    // by merely opening and closing shows up without being named here.
    const QByteArray before = SettingsFile::encode(*application);
    close(open());
    EXPECT_EQ(SettingsFile::encode(*application), before);
    // The first, second, fourth and sixth numbers are the skip, integration step, minimum signal
    // and maximum BER settings, here at their defaults.
    EXPECT_EQ(fake.callsTo("SetAleSettings"),
              (std::vector<std::string>{"SetAleSettings 10000 30 0 1000 1 48"}));
    EXPECT_TRUE(errors.isEmpty());
}

// One row of the table below: what to enter into a control, and what the model must hold after
// closing. The setting function turns its value into text, so numbers, flags and strings can go
// through the same comparison.
struct Edit {
    const char *control;
    const char *input;
    std::function<QString(const App &)> setting;
    const char *stored;
};

TEST_F(SettingsWindowTest, ClosingStoresEveryControlAndPassesTheShownValuesToTheLibrary)
{
    // Makes a reader for a numeric setting. The inner lambda captures the pointer to member by
    // value, as it is called long after this function has returned.
    const auto number = [](int64_t SettingsModel::*s) {
        return [s](const App &a) { return QString::number(a.*s); };
    };
    const auto flag = [](bool SettingsModel::*s) {
        return [s](const App &a) { return QString::fromLatin1(a.*s ? "true" : "false"); };
    };
    // Each input differs from the default, so a control that is not stored cannot pass by chance.
    // The order matters near the end: the 24-decoder box must be ticked before "12" is chosen,
    // because until then the popup has just three rows. The QTH text keeps its outer spaces and is
    // stored even though the chosen format hides its field.
    const Edit edits[] = {
        {"PopupMenuSkipAfterDecode", "2000", number(&SettingsModel::prefsSkipAfterDecode), "2000"},
        {"PopupMenuIntStep", "25", number(&SettingsModel::prefsIntegrationStep), "25"},
        {"PopupMenuMinSignal", "50000", number(&SettingsModel::prefsMinimumSignal), "50000"},
        {"CheckBoxFilterNonAlphaNum", "unticked", flag(&SettingsModel::prefsFilterNonAlphaNumeric), "false"},
        {"PopupMenuMaxBer", "17", number(&SettingsModel::prefsMaxiumumBer), "17"},
        {"PopupMenuEndOfTxDeadTime", "7", number(&SettingsModel::prefsEndOfTxDeadTime), "7"},
        {"CheckBoxParseAleWordsOnly", "unticked", flag(&SettingsModel::prefsParseAleWordsOnly), "false"},
        {"CheckBoxIpcAutoConnect", "ticked", flag(&SettingsModel::prefsIpcAutoConnect), "true"},
        {"CheckBoxPrintDupes", "unticked", flag(&SettingsModel::prefsPrintDupes), "false"},
        {"PopupMenuLookupCallsigns", "Print Organization", number(&SettingsModel::prefsLookupCallsigns), "1"},
        {"PopupMenuMsgFormat", "Tab delimiter (3)", number(&SettingsModel::prefsMsgDisplayFormat), "4"},
        {"CheckBoxNeatFormatting", "ticked", flag(&SettingsModel::prefsNeatFormatting), "true"},
        {"CheckBoxPrintDecodeFileInfo", "ticked", flag(&SettingsModel::prefsDisplayDecodingFileText), "true"},
        {"TextFieldQTH", "  Lakeside ", [](const App &a) { return a.prefsLoggingQTH; }, "  Lakeside "},
        {"CheckBoxAutoLog", "ticked", flag(&SettingsModel::prefsAutoLog), "true"},
        {"PopupMenuMinRxWords", "42", number(&SettingsModel::prefsReqMinNumberOfWords), "42"},
        {"CheckBoxEnable24Decoders", "ticked", flag(&SettingsModel::prefsEnable24Decoders), "true"},
        {"PopupMenuNumDecoders", "12", number(&SettingsModel::prefsNumDecoders), "12"},
        {"TextFieldFileWaitTime", "90", number(&SettingsModel::prefsFileWaitTime), "90"},
        {"CheckBoxDeleteFile", "ticked", flag(&SettingsModel::prefsDeleteWaveFile), "true"},
    };
    WindowPrefs *w = open();
    for (const Edit &e : edits)
        enter(w, QString::fromLatin1(e.control), QString::fromUtf8(e.input));
    // Nothing reaches the model while the window is open.
    EXPECT_EQ(application->prefsSkipAfterDecode, 10000);
    // Closing is the step that moves the edits into the model and then on to the library, so the
    // checks below have to follow it.
    close(w);
    for (const Edit &e : edits)
        EXPECT_EQ(e.setting(*application), QString::fromUtf8(e.stored)) << e.control;
    EXPECT_EQ(fake.callsTo("SetAleSettings"),
              (std::vector<std::string>{"SetAleSettings 2000 25 0 50000 0 17"}));
}

TEST_F(SettingsWindowTest, APopupWithoutSelectionGivesTheLibraryAStepOfOne)
{
    WindowPrefs *w = open();
    // Row -1 clears the selection, so the popup has no number to read. Both settings must come out
    // as 1, in the model as well as in the library call.
    w->PopupMenuSkipAfterDecode->setCurrentIndex(-1);
    w->PopupMenuIntStep->setCurrentIndex(-1);
    close(w);
    EXPECT_EQ(application->prefsSkipAfterDecode, 1);
    EXPECT_EQ(application->prefsIntegrationStep, 1);
    EXPECT_EQ(fake.callsTo("SetAleSettings"), (std::vector<std::string>{"SetAleSettings 1 1 0 1000 1 48"}));
}

TEST_F(SettingsWindowTest, FileWaitTimeIsStoredWithinWhatTheSettingsFileKeeps)
{
    // Leading digits count and the rest is dropped, so "12.9" gives 12 and "7 sec" gives 7. Text
    // without a number, and negative numbers, give 0. Anything above 4294967295 is held at that
    // limit, as 4294967296 shows. The empty text follows 7, so a field that simply kept the old
    // value would be caught.
    const std::pair<const char *, int64_t> cases[] = {
        {"12.9", 12},
        {"7 sec", 7},
        {"", 0},
        {"soon", 0},
        {"-3", 0},
        {"4294967295", 4294967295},
        {"4294967296", 4294967295},
        {"99999999999", 4294967295},
    };
    for (const auto &[text, stored] : cases) {
        WindowPrefs *w = open();
        w->TextFieldFileWaitTime->setText(QString::fromLatin1(text));
        close(w);
        EXPECT_EQ(application->prefsFileWaitTime, stored) << text;
        // And the settings file gives back what was stored.
        SettingsModel reread;
        // Decoding into a fresh model makes sure that the value comes from the encoded bytes and
        // not from the application.
        SettingsFile::decode(SettingsFile::encode(*application), reread);
        EXPECT_EQ(reread.prefsFileWaitTime, stored) << text;
    }
}

// Runs the same fixture against a library that lacks the functions the application looks up, so
// calls into it end in FunctionNotFound.
class SettingsWindowWithoutLibraryFunctions : public SettingsWindowTest {
protected:
    QString libraryPath() const override { return QString::fromStdString(FakeDsp::emptyPath()); }
};

TEST_F(SettingsWindowWithoutLibraryFunctions, ClosingKeepsTheStoredValuesReportsAndStillReopensTheLog)
{
    // The main window gets as far as the library allows.
    EXPECT_THROW(application->window1(), FunctionNotFound);
    // Although making the main window threw, the object has to exist, and the next window1() call
    // must return it without throwing again. The test needs it because it holds the log stream.
    ASSERT_TRUE(application->hasWindow1());
    Window1 *main = application->window1();
    application->prefsAutoLoggingFilePath = data.filePath(QStringLiteral("auto.txt"));

    WindowPrefs *w = open();
    enter(w, "PopupMenuIntStep", "60");
    enter(w, "CheckBoxAutoLog", "ticked");
    enter(w, "TextFieldQTH", "Hilltop");
    enter(w, "CheckBoxDeleteFile", "ticked");
    close(w);

    // The edits reach the model even though the library call fails, so storing must not depend on
    // that call.
    EXPECT_EQ(application->prefsIntegrationStep, 60);
    EXPECT_TRUE(application->prefsAutoLog);
    EXPECT_EQ(application->prefsLoggingQTH, "Hilltop");
    EXPECT_TRUE(application->prefsDeleteWaveFile);
    // Exactly one report, naming the function that was not found. The failure arrives through the
    // guard reporter and does not escape from close().
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("SetAleSettings"))) << errors[0].toStdString();
    // The log has to be open on the automatic path: a failed library call must not cut short the
    // remaining work of closing.
    ASSERT_TRUE(main->outputLoggingStream);
    EXPECT_EQ(main->outputLoggingStream->fileName(), application->prefsAutoLoggingFilePath);
}

TEST_F(SettingsWindowTest, ClosingReopensTheAutomaticLogInPlaceOfAnOpenOne)
{
    Window1 *main = application->window1();
    const QString manual = data.filePath(QStringLiteral("manual.txt"));
    const QString automatic = data.filePath(QStringLiteral("auto.txt"));
    // Scripted answer for the save dialog that the next command brings up.
    dialogs->savePath = manual;
    main->_FileStartLogging_Action();
    ASSERT_TRUE(main->outputLoggingStream);

    // Unticked: the open log stays.
    application->prefsAutoLoggingFilePath = automatic;
    // The automatic path is set by now, but the box is unticked, so a path alone must not replace
    // the log the user started by hand.
    close(open());
    EXPECT_EQ(main->outputLoggingStream->fileName(), manual);

    WindowPrefs *w = open();
    enter(w, "CheckBoxAutoLog", "ticked");
    close(w);
    ASSERT_TRUE(main->outputLoggingStream);
    // With the box ticked, closing switches the stream from manual.txt to auto.txt.
    EXPECT_EQ(main->outputLoggingStream->fileName(), automatic);
}

// ---- Quitting

TEST_F(SettingsWindowTest, QuittingWithTheWindowOpenStoresItsEditsBeforeTheSettingsAreWritten)
{
    application->_EditSettings_Action();
    // Closed at the quit, the window deletes itself.
    QPointer<WindowPrefs> w = application->windowPrefs();
    // Keyboard shortcuts act in the active window, so the key press below is worth sending only
    // once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    enter(w, "PopupMenuMinSignal", "20");
    enter(w, "TextFieldQTH", "Harbour");

    // The menu bar's shortcuts work while the Settings window is in front.
    QTest::keyClick(w->TextFieldFileWaitTime, Qt::Key_Q, Qt::ControlModifier);
    // Shows that the key press really started the quit. If it had not, the file and call checks
    // below would fail for a misleading reason.
    ASSERT_TRUE(application->lifecycleTrace.contains(QStringLiteral("CancelClose")));

    SettingsModel written;
    // Reads the file from disk instead of asking the model, since the point is the order: the
    // edits must be in the model before the file is written.
    QFile file(SettingsFile::settingsFilePath(data.path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    SettingsFile::decode(file.readAll(), written);
    EXPECT_EQ(written.prefsMinimumSignal, 20);
    EXPECT_EQ(written.prefsLoggingQTH, "Harbour");
    // The library hears of the new values before it is shut down.
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"SetAleSettings 10000 30 0 20 1 48", "QuitAleStuff"}));
    QApplication::processEvents();
    // Either outcome will do. The QPointer turns null once the window is deleted; if the deletion
    // is still pending, the window must at least be out of sight.
    EXPECT_TRUE(!w || !w->isVisible());
}

// ---- Number of decoders

struct Decoders {
    // The number in the model before the window opens; it may lie outside the rows on offer.
    int64_t stored;
    bool enable24;
    bool tickAfterOpening; // clicks the 24-decoder box once after opening
    int rows;
    // The row expected just before closing, which is also the number closing must store.
    const char *selected;
    // Relaunch messages expected between opening and closing.
    int messages;
};

TEST_F(SettingsWindowTest, DecoderRowsFollowTheOptionAndKeepTheNearestNumber)
{
    // The popup has 24 rows with the option on and 3 with it off, and a number beyond the last row
    // falls back to it. For {5, true, true} the window opens on 5 of 24 rows; the click unticks
    // the box, three rows remain, and 3 is selected. That is a new number, hence one message. {5,
    // false, false} also ends on 3 but without a message, as the adjustment happens while opening.
    const Decoders cases[] = {
        {2, false, false, 3, "2", 0},
        {24, true, false, 24, "24", 0},
        {5, false, false, 3, "3", 0},
        {10, true, false, 24, "10", 0},
        {30, true, false, 24, "24", 0},
        {1, false, false, 3, "1", 0},
        // Ticking keeps the number; unticking above 3 leaves 3, a new number.
        {3, false, true, 24, "3", 0},
        {2, true, true, 3, "2", 0},
        {5, true, true, 3, "3", 1},
        {24, true, true, 3, "3", 1},
    };
    for (const Decoders &c : cases) {
        application->prefsNumDecoders = c.stored;
        application->prefsEnable24Decoders = c.enable24;
        // Messages pile up over the whole test, so they are cleared for each case to be counted by
        // itself.
        dialogs->messages.clear();
        WindowPrefs *w = open();
        if (c.tickAfterOpening)
            w->CheckBoxEnable24Decoders->click();
        const std::string what =
            std::to_string(c.stored) + (c.enable24 ? " on" : " off") + (c.tickAfterOpening ? " clicked" : "");
        EXPECT_EQ(w->PopupMenuNumDecoders->count(), c.rows) << what;
        EXPECT_EQ(rows(w->PopupMenuNumDecoders).first(), "1") << what;
        EXPECT_EQ(shown(w, "PopupMenuNumDecoders"), c.selected) << what;
        EXPECT_EQ(dialogs->messages.size(), c.messages) << what;
        close(w);
        EXPECT_EQ(application->prefsNumDecoders, QString::fromLatin1(c.selected).toLongLong()) << what;
        // One click reverses the box, so the expected state is on if exactly one of the two flags
        // is set: on and clicked gives off, off and clicked gives on.
        EXPECT_EQ(application->prefsEnable24Decoders, c.enable24 != c.tickAfterOpening) << what;
    }
}

TEST_F(SettingsWindowTest, ChoosingAnotherNumberOfDecodersAsksForARelaunchOncePerChange)
{
    WindowPrefs *w = open();
    // Extends the popup to 24 rows while the selected number stays 1, so no message is due yet.
    w->CheckBoxEnable24Decoders->click();
    EXPECT_TRUE(dialogs->messages.isEmpty());
    enter(w, "PopupMenuNumDecoders", "10");
    EXPECT_EQ(dialogs->messages, QStringList{Relaunch});
    enter(w, "PopupMenuNumDecoders", "2");
    // The second change counts as well: each new choice asks again, even though one message has
    // already been shown.
    EXPECT_EQ(dialogs->messages, (QStringList{Relaunch, Relaunch}));
    close(w);
    EXPECT_EQ(application->prefsNumDecoders, 2);
    // The running decoders do not change.
    EXPECT_EQ(dialogs->messages.size(), 2);

    application->prefsNumDecoders = 10;
    w = open();
    // The option was stored as on when the first window closed, so 10 has a row here. Opening on a
    // number set directly in the model adds no message, and the count stays at 2.
    EXPECT_EQ(w->PopupMenuNumDecoders->count(), 24);
    EXPECT_EQ(shown(w, "PopupMenuNumDecoders"), "10");
    EXPECT_EQ(dialogs->messages.size(), 2);
}

// ---- Message format and QTH

TEST_F(SettingsWindowTest, QthFieldShowsExactlyForUdxfAlsoRightAfterOpening)
{
    for (int64_t format = 0; format <= 4; ++format) {
        application->prefsMsgDisplayFormat = format;
        WindowPrefs *w = open();
        // Both helpers are checked because each is false when the label and the field disagree;
        // testing one alone would let a half-hidden pair pass for some formats.
        EXPECT_EQ(qthShown(w), format == 3) << format;
        EXPECT_EQ(qthHidden(w), format != 3) << format;
        close(w);
    }
}

TEST_F(SettingsWindowTest, QthTextSurvivesSwitchingFormatsAndIsStoredWhileHidden)
{
    WindowPrefs *w = open();
    enter(w, "PopupMenuMsgFormat", "UDXF");
    EXPECT_TRUE(qthShown(w));
    enter(w, "TextFieldQTH", "River bend");
    // Chooses the row that is already selected. The QTH controls must stay in view and not flip as
    // if the format had changed.
    enter(w, "PopupMenuMsgFormat", "UDXF");
    EXPECT_TRUE(qthShown(w));
    enter(w, "PopupMenuMsgFormat", "Tab delimiter (1)");
    EXPECT_TRUE(qthHidden(w));
    enter(w, "PopupMenuMsgFormat", "UDXF");
    EXPECT_EQ(shown(w, "TextFieldQTH"), "River bend");
    // Leaves the field hidden at closing, so the checks below show that its text is stored
    // regardless of the chosen format. The format is stored as 2, the row of "Tab delimiter (2)".
    enter(w, "PopupMenuMsgFormat", "Tab delimiter (2)");
    close(w);
    EXPECT_EQ(application->prefsLoggingQTH, "River bend");
    EXPECT_EQ(application->prefsMsgDisplayFormat, 2);
}

// ---- Set File and Open Settings Dir

TEST_F(SettingsWindowTest, SetFileStoresTheChosenPathAtOnceAndCancelKeepsIt)
{
    WindowPrefs *w = open();
    const QString chosen = data.filePath(QStringLiteral("decodes.txt"));
    dialogs->savePath = chosen;
    w->PushButtonSetAutoLogFile->click();
    ASSERT_EQ(dialogs->fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs->fileDialogs[0].title, "Select auto save decodes file");
    EXPECT_EQ(dialogs->fileDialogs[0].suggestedName, "Untitled.txt");
    EXPECT_TRUE(dialogs->fileDialogs[0].filter.contains(QStringLiteral("*.txt")));
    // Checked while the window is still open: unlike the other controls, this button writes to the
    // model straight away.
    EXPECT_EQ(application->prefsAutoLoggingFilePath, chosen);
    EXPECT_EQ(shown(w, "LabelAutoLogFile"), chosen);
    // Nothing is opened or created while "Auto Log" is off.
    EXPECT_FALSE(QFile::exists(chosen));

    // An empty path stands for a cancelled dialog, which must leave both the model and the label
    // alone.
    dialogs->savePath.clear();
    w->PushButtonSetAutoLogFile->click();
    EXPECT_EQ(application->prefsAutoLoggingFilePath, chosen);
    EXPECT_EQ(shown(w, "LabelAutoLogFile"), chosen);
    // Closing must not write another value over the path that the button stored.
    close(w);
    EXPECT_EQ(application->prefsAutoLoggingFilePath, chosen);
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(SettingsWindowTest, SetFileRefusesAPathTheSettingsFileCannotKeep)
{
    application->prefsAutoLoggingFilePath = QStringLiteral("/logs/old.txt");
    WindowPrefs *w = open();
    // 255 bytes fit; one two-byte character more does not.
    const QString fits = QStringLiteral("/") + QString(250, QLatin1Char('a')) + QStringLiteral(".txt");
    ASSERT_EQ(fits.toUtf8().size(), 255);
    // Each U+00E9 takes two bytes in UTF-8, so this is 1 + 250 + 4 = 255 bytes in just 130
    // characters. It is accepted below.
    const QString tooLong = QStringLiteral("/") + QString(125, QChar(0x00E9)) + QStringLiteral(".txt");
    ASSERT_EQ(tooLong.toUtf8().size(), 255);
    // 1 + 252 + 4 = 257 bytes, yet only 131 characters. A limit counted in characters would let it
    // through, so this path shows that bytes are what counts.
    const QString tooLongByOne = QStringLiteral("/") + QString(126, QChar(0x00E9)) + QStringLiteral(".txt");

    // The refusal brings one message, and the old path stays in both the model and the label.
    dialogs->savePath = tooLongByOne;
    w->PushButtonSetAutoLogFile->click();
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].contains(QStringLiteral("255 bytes")));
    EXPECT_EQ(application->prefsAutoLoggingFilePath, "/logs/old.txt");
    EXPECT_EQ(shown(w, "LabelAutoLogFile"), "/logs/old.txt");

    for (const QString &path : {fits, tooLong}) {
        dialogs->savePath = path;
        w->PushButtonSetAutoLogFile->click();
        EXPECT_EQ(application->prefsAutoLoggingFilePath, path);
    }
    // Still the single message from the refusal, so both 255-byte paths were taken without
    // complaint.
    EXPECT_EQ(dialogs->messages.size(), 1);
    // What was stored reads back whole from the settings file.
    SettingsModel reread;
    SettingsFile::decode(SettingsFile::encode(*application), reread);
    EXPECT_EQ(reread.prefsAutoLoggingFilePath, tooLong);
}

TEST_F(SettingsWindowTest, OpenSettingsDirCreatesTheFolderAndRevealsTheSettingsFile)
{
    WindowPrefs *w = open();
    const QString folder = data.filePath(QStringLiteral("QXV ALE"));
    // Removes the folder first, so that its presence after the click shows that the button made
    // it.
    QDir(folder).removeRecursively();
    w->PushButtonDataDir->click();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The file is revealed whether or not it was written yet.
    EXPECT_EQ(revealed, QStringList{data.filePath(QStringLiteral("QXV ALE/QXV ALE Prefs"))});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(dialogs->messages.isEmpty());

    // A file where the folder belongs: the folder cannot be made, and the user is told.
    QDir(folder).removeRecursively();
    // A plain file with the folder's name makes creating the folder fail. Opening it for writing
    // is enough to create it, and it stays there, empty, after close().
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w->PushButtonDataDir->click();
    // The count stays at 1: when the folder cannot be made, nothing is revealed, and the failure
    // is reported through the guard instead.
    EXPECT_EQ(revealed.size(), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Could not create the settings folder")))
        << errors[0].toStdString();
}

} // namespace
