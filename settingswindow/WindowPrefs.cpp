/*
 * Shows the settings model in a fixed-size window and writes the controls back when it closes. One
 * table describes each control and createControls turns it into widgets; three smaller tables pair
 * popups and check boxes with model fields, and both Event_Open and Event_CancelClose walk them.
 * The order matters: widgets first, then rows, then selections, and only then okToAlert, which
 * lets a new number of decoders be announced. Closing goes through runClosing from either
 * closeEvent or closeForQuit, and closingDone keeps it to one run.
 */
#include "settingswindow/WindowPrefs.h"

#include "app/App.h"
#include "app/Dialogs.h"
#include "app/ExceptionGuard.h"
#include "app/NumberText.h"
#include "app/SettingsFile.h"
#include "mainwindow/Window1.h"
#include "menus/MainMenuBar.h"
#include "settingswindow/ValueRows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>
#include <variant>

namespace {

const QString RelaunchMessage =
    QStringLiteral("Re-launch the app for the new number of decoders to take effect");
const QString AutoLogDialogTitle = QStringLiteral("Select auto save decodes file");
// Position of "UDXF" in the rows of PopupMenuMsgFormat, counted from 0. It must follow if rows are
// added or moved there.
constexpr int QthFormatRow = 3;

// ---- The design: every control with its kind, caption or rows, rectangle
// (in the 600 x 400 content area) and tab index, in creation order.

using Member = std::variant<QLabel * WindowPrefs::*, QComboBox * WindowPrefs::*, QCheckBox * WindowPrefs::*,
                            QPushButton * WindowPrefs::*, QLineEdit * WindowPrefs::*>;

// The pointer type held in member decides which widget class createControls makes, so a row needs
// no separate kind field.
struct Design {
    const char *name;
    Member member;
    const char *text; // caption, or a popup's rows separated by '\n'
    QRect rect;
    // Sets the focus order only, not the creation order: CheckBoxParseAleWordsOnly (13) gets the
    // focus before PopupMenuEndOfTxDeadTime (17), though it is created later.
    int tabIndex;
};

// CreateControls looks widgets up by these names, so each must be unique. A popup with empty text
// here gets its rows during the opening.
const Design design[] = {
    {"Label1", &WindowPrefs::Label1, "Integration Step:", {20, 53, 116, 20}, 0},
    {"Label2", &WindowPrefs::Label2, "Skip After Decode:", {20, 85, 116, 20}, 1},
    {"Label3", &WindowPrefs::Label3, "Decoders:", {20, 20, 100, 20}, 2},
    {"PopupMenuNumDecoders", &WindowPrefs::PopupMenuNumDecoders, "", {171, 19, 100, 20}, 3},
    {"PopupMenuIntStep", &WindowPrefs::PopupMenuIntStep, "", {171, 52, 100, 20}, 4},
    {"PopupMenuSkipAfterDecode", &WindowPrefs::PopupMenuSkipAfterDecode, "", {171, 84, 100, 20}, 5},
    {"Label4", &WindowPrefs::Label4, "Minimum Signal:", {20, 117, 116, 20}, 6},
    {"PopupMenuMinSignal", &WindowPrefs::PopupMenuMinSignal, "", {171, 116, 100, 20}, 7},
    {"CheckBoxFilterNonAlphaNum",
     &WindowPrefs::CheckBoxFilterNonAlphaNum,
     "Filter out non ASCII 38 messages",
     {20, 180, 264, 20},
     8},
    {"PushButtonDataDir", &WindowPrefs::PushButtonDataDir, "Open Settings Dir", {443, 360, 137, 20}, 9},
    {"Label5", &WindowPrefs::Label5, "Maximum BER:", {296, 117, 100, 20}, 10},
    {"PopupMenuMaxBer", &WindowPrefs::PopupMenuMaxBer, "", {421, 116, 100, 20}, 11},
    {"Label6", &WindowPrefs::Label6, "End of Tx Dead Time:", {20, 246, 147, 20}, 12},
    {"PopupMenuEndOfTxDeadTime", &WindowPrefs::PopupMenuEndOfTxDeadTime, "", {171, 245, 67, 20}, 17},
    {"Label7", &WindowPrefs::Label7, "sec", {246, 246, 34, 20}, 14},
    {"Label8", &WindowPrefs::Label8, "samples", {296, 85, 100, 20}, 15},
    {"Label9", &WindowPrefs::Label9, "samples", {296, 53, 100, 20}, 16},
    {"CheckBoxParseAleWordsOnly",
     &WindowPrefs::CheckBoxParseAleWordsOnly,
     "Only Display Parsed Messages",
     {20, 213, 244, 20},
     13},
    {"CheckBoxIpcAutoConnect",
     &WindowPrefs::CheckBoxIpcAutoConnect,
     "IPC Auto Connect",
     {20, 278, 155, 20},
     18},
    {"CheckBoxPrintDupes", &WindowPrefs::CheckBoxPrintDupes, "Print Duplicates", {296, 213, 180, 20}, 19},
    {"PopupMenuLookupCallsigns",
     &WindowPrefs::PopupMenuLookupCallsigns,
     "No Callsign Info\nPrint Organization\nPrint Details Also",
     {435, 179, 150, 20},
     20},
    {"PopupMenuMsgFormat",
     &WindowPrefs::PopupMenuMsgFormat,
     "Space delimiter\nTab delimiter (1)\nTab delimiter (2)\nUDXF\nTab delimiter (3)",
     {171, 148, 150, 20},
     21},
    {"Label10", &WindowPrefs::Label10, "Message Format:", {20, 149, 113, 20}, 22},
    {"CheckBoxNeatFormatting",
     &WindowPrefs::CheckBoxNeatFormatting,
     "Neaten formatting",
     {296, 180, 135, 20},
     23},
    {"CheckBoxPrintDecodeFileInfo",
     &WindowPrefs::CheckBoxPrintDecodeFileInfo,
     "Print Decode File Information",
     {296, 278, 284, 20},
     24},
    {"LabelQTH", &WindowPrefs::LabelQTH, "QTH:", {358, 149, 38, 20}, 25},
    {"TextFieldQTH", &WindowPrefs::TextFieldQTH, "", {421, 148, 159, 22}, 26},
    {"CheckBoxAutoLog", &WindowPrefs::CheckBoxAutoLog, "Auto Log", {20, 310, 87, 20}, 27},
    {"PushButtonSetAutoLogFile", &WindowPrefs::PushButtonSetAutoLogFile, "Set File", {132, 310, 80, 20}, 28},
    {"LabelAutoLogFile", &WindowPrefs::LabelAutoLogFile, "-", {232, 310, 348, 20}, 29},
    // _CreateControls1 from here.
    {"PopupMenuMinRxWords", &WindowPrefs::PopupMenuMinRxWords, "", {435, 245, 80, 20}, 30},
    {"Label11", &WindowPrefs::Label11, "Minimum Rx Words:", {296, 246, 128, 20}, 31},
    {"CheckBoxEnable24Decoders",
     &WindowPrefs::CheckBoxEnable24Decoders,
     "Enable 24 Decoders (High Performance)",
     {296, 20, 282, 20},
     32},
    {"Label12", &WindowPrefs::Label12, "File wait time:", {20, 342, 100, 20}, 33},
    {"TextFieldFileWaitTime", &WindowPrefs::TextFieldFileWaitTime, "", {132, 341, 80, 22}, 34},
    {"Label13", &WindowPrefs::Label13, "sec", {232, 342, 39, 20}, 35},
    {"CheckBoxDeleteFile", &WindowPrefs::CheckBoxDeleteFile, "Delete", {296, 342, 75, 20}, 36},
};
// Index of PopupMenuMinRxWords, the first row of the second group. A row inserted above it must
// raise this number, because each group connects handlers only to controls that already exist by
// then.
constexpr int FirstOfSecondGroup = 30;
constexpr int DesignCount = int(std::size(design));

// ---- Which control shows which setting

struct ValuePopup {
    QComboBox *WindowPrefs::*popup;
    int64_t SettingsModel::*setting;
    // The decoder rows depend on a check box and come from SetDecodersPopup; the minimum-words
    // rows come from PopupMenuMinRxWords_Open.
    QList<int64_t> (*rows)(); // null: the popup builds its rows elsewhere
};

// Read in both directions: the opening selects the row nearest to the setting, the closing stores
// the number shown. A popup missing here would be neither filled nor saved.
const ValuePopup valuePopups[] = {
    {&WindowPrefs::PopupMenuSkipAfterDecode, &SettingsModel::prefsSkipAfterDecode,
     ValueRows::skipAfterDecode},
    {&WindowPrefs::PopupMenuIntStep, &SettingsModel::prefsIntegrationStep, ValueRows::integrationStep},
    {&WindowPrefs::PopupMenuNumDecoders, &SettingsModel::prefsNumDecoders, nullptr},
    {&WindowPrefs::PopupMenuMinSignal, &SettingsModel::prefsMinimumSignal, ValueRows::minimumSignal},
    {&WindowPrefs::PopupMenuMaxBer, &SettingsModel::prefsMaxiumumBer, ValueRows::maximumBer},
    {&WindowPrefs::PopupMenuEndOfTxDeadTime, &SettingsModel::prefsEndOfTxDeadTime,
     ValueRows::endOfTxDeadTime},
    {&WindowPrefs::PopupMenuMinRxWords, &SettingsModel::prefsReqMinNumberOfWords, nullptr},
};

// Here the setting is the row's position, not a number read from its text, so reordering the rows
// in the design table changes what a stored setting means.
struct IndexPopup {
    QComboBox *WindowPrefs::*popup;
    int64_t SettingsModel::*setting;
};

const IndexPopup indexPopups[] = {
    {&WindowPrefs::PopupMenuLookupCallsigns, &SettingsModel::prefsLookupCallsigns},
    {&WindowPrefs::PopupMenuMsgFormat, &SettingsModel::prefsMsgDisplayFormat},
};

struct CheckBox {
    QCheckBox *WindowPrefs::*box;
    bool SettingsModel::*setting;
};

// Event_Open fills these boxes before it builds the decoder rows, which depend on the first one.
const CheckBox checkBoxes[] = {
    {&WindowPrefs::CheckBoxEnable24Decoders, &SettingsModel::prefsEnable24Decoders},
    {&WindowPrefs::CheckBoxFilterNonAlphaNum, &SettingsModel::prefsFilterNonAlphaNumeric},
    {&WindowPrefs::CheckBoxParseAleWordsOnly, &SettingsModel::prefsParseAleWordsOnly},
    {&WindowPrefs::CheckBoxIpcAutoConnect, &SettingsModel::prefsIpcAutoConnect},
    {&WindowPrefs::CheckBoxPrintDupes, &SettingsModel::prefsPrintDupes},
    {&WindowPrefs::CheckBoxNeatFormatting, &SettingsModel::prefsNeatFormatting},
    {&WindowPrefs::CheckBoxPrintDecodeFileInfo, &SettingsModel::prefsDisplayDecodingFileText},
    {&WindowPrefs::CheckBoxAutoLog, &SettingsModel::prefsAutoLog},
    {&WindowPrefs::CheckBoxDeleteFile, &SettingsModel::prefsDeleteWaveFile},
};

void setRows(QComboBox *popup, const QStringList &rows)
{
    // Clearing and adding rows both move the current index; without the blocker the change
    // handlers would run. Adding to an empty popup also selects its first row, so callers make
    // their own selection afterwards.
    const QSignalBlocker blocker(popup);
    popup->clear();
    popup->addItems(rows);
}

int64_t shownNumber(const QComboBox *popup)
{
    // Goes by the text, so the result is independent of the row's position. SetDecodersPopup takes
    // 0 to mean that no number was shown.
    return NumberText::leadingInteger(popup->currentText());
}

} // namespace

WindowPrefs::WindowPrefs()
{
    // The object is deleted after it closes, so it must be created with new, and pointers to it
    // end with the window.
    setAttribute(Qt::WA_DeleteOnClose);
    // Must come first: it makes the content area that becomes the parent of each control.
    Layout();
    CreateControls();
    // The controls open before the window: the opening selects among the
    // rows that the minimum-words popup gives itself.
    PopupMenuMinRxWords_Open(PopupMenuMinRxWords);
    Event_Open();
}

QStringList WindowPrefs::controlNames()
{
    QStringList names;
    for (const Design &d : design)
        names << QString::fromLatin1(d.name);
    return names;
}

// ---- Layout

void WindowPrefs::Layout()
{
    setMenuBar(MainMenuBar::instance().createMenuBar(this));
    setWindowTitle(QStringLiteral("Settings"));
    // CustomizeWindowHint drops the default title-bar hints, so the wanted ones are listed.
    // Changing the flags hides a visible window, which is why this belongs before the first show.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    content = new QWidget(this);
    content->setObjectName(QStringLiteral("ContentArea"));
    content->setFixedSize(ContentWidth, ContentHeight);
    setCentralWidget(content);
    // The window takes the content area and the menu bar above it, and the
    // user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void WindowPrefs::CreateControls()
{
    // Both groups must exist before the loop below, which looks up each control of the table by
    // name and uses it at once.
    _CreateControls0();
    _CreateControls1();
    // The focus moves through the controls in the order of their tab indexes.
    QList<QWidget *> order;
    for (const Design &d : design) {
        auto *w = findChild<QWidget *>(QString::fromLatin1(d.name));
        // Labels take no focus and drop out here, so their tab indexes have no effect.
        if (w->focusPolicy() & Qt::TabFocus)
            order << w;
    }
    // Controls with equal tab indexes would keep their creation order.
    std::stable_sort(order.begin(), order.end(), [](const QWidget *a, const QWidget *b) {
        return a->property("TabIndex").toInt() < b->property("TabIndex").toInt();
    });
    // Each call places one widget after the previous one, so the pairs must be linked from front
    // to back: first a to b, then b to c.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void WindowPrefs::_CreateControls0()
{
    // The upper bound is exclusive: this group covers indexes 0 to 29, the next one 30 to the end
    // of the table.
    createControls(0, FirstOfSecondGroup);
}

void WindowPrefs::_CreateControls1()
{
    createControls(FirstOfSecondGroup, DesignCount);
}

void WindowPrefs::createControls(int first, int last)
{
    for (int i = first; i < last; ++i) {
        const Design &d = design[i];
        const QString text = QString::fromUtf8(d.text);
        // The lambda is compiled once for each pointer type in Member. Kind is the widget class
        // behind the pointer, and the constexpr branches keep only the calls that class has.
        QWidget *control = std::visit(
            [this, &text](auto member) -> QWidget * {
                using Kind = std::remove_pointer_t<std::remove_reference_t<decltype(this->*member)>>;
                // The content area owns the widget; the member set next is only a way to reach it.
                auto *w = new Kind(content);
                this->*member = w;
                if constexpr (std::is_same_v<Kind, QLabel>) {
                    w->setText(text);
                    w->setTextInteractionFlags(Qt::NoTextInteraction);
                } else if constexpr (std::is_same_v<Kind, QComboBox>) {
                    // Splitting an empty text would give one empty row, so such popups are left
                    // without rows.
                    if (!text.isEmpty())
                        w->addItems(text.split(QLatin1Char('\n')));
                } else if constexpr (std::is_same_v<Kind, QLineEdit>) {
                    w->setText(text);
                } else if constexpr (std::is_same_v<Kind, QPushButton>) {
                    w->setText(text);
                    w->setAutoDefault(false);
                    w->setDefault(false);
                } else {
                    w->setText(text);
                }
                return w;
            },
            d.member);
        control->setObjectName(QString::fromLatin1(d.name));
        control->setGeometry(d.rect);
        // Kept as a dynamic property, which CreateControls reads back when it sorts the focus
        // order.
        control->setProperty("TabIndex", d.tabIndex);
    }
    // Handlers are attached after the design values, so none of those runs one.
    if (first == 0) {
        // This signal also comes when code changes the selection, not just the user. Silent
        // changes therefore need a QSignalBlocker.
        connect(PopupMenuNumDecoders, &QComboBox::currentIndexChanged, this,
                guarded("WindowPrefs.PopupMenuNumDecoders_Change",
                        [this] { PopupMenuNumDecoders_Change(PopupMenuNumDecoders); }));
        connect(PushButtonDataDir, &QPushButton::clicked, this,
                guarded("WindowPrefs.PushButtonDataDir_Action",
                        [this] { PushButtonDataDir_Action(PushButtonDataDir); }));
        connect(PopupMenuMsgFormat, &QComboBox::currentIndexChanged, this,
                guarded("WindowPrefs.PopupMenuMsgFormat_Change",
                        [this] { PopupMenuMsgFormat_Change(PopupMenuMsgFormat); }));
        connect(PushButtonSetAutoLogFile, &QPushButton::clicked, this,
                guarded("WindowPrefs.PushButtonSetAutoLogFile_Action",
                        [this] { PushButtonSetAutoLogFile_Action(PushButtonSetAutoLogFile); }));
        // The one control that keeps its active look in an inactive window.
        QPalette palette = CheckBoxPrintDupes->palette();
        // Copies the Active colour of each role over its Inactive one; the Disabled colours stay
        // as they are.
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            palette.setColor(QPalette::Inactive, r, palette.color(QPalette::Active, r));
        }
        CheckBoxPrintDupes->setPalette(palette);
    } else {
        // The toggled signal also follows setChecked, so Event_Open blocks it and calls
        // SetDecodersPopup itself.
        connect(CheckBoxEnable24Decoders, &QCheckBox::toggled, this,
                guarded("WindowPrefs.CheckBoxEnable24Decoders_Action",
                        [this] { CheckBoxEnable24Decoders_Action(CheckBoxEnable24Decoders); }));
    }
}

// ---- Opening

void WindowPrefs::PopupMenuMinRxWords_Open(QComboBox *popup)
{
    setRows(popup, ValueRows::texts(ValueRows::minRxWords()));
    const QSignalBlocker blocker(popup);
    // setRows leaves the first row selected. This clears it, and Event_Open then selects the row
    // for the stored number.
    popup->setCurrentIndex(-1);
}

void WindowPrefs::Event_Open()
{
    // Filling shows what is stored; it is no change by the user, so no
    // handler runs and nothing is announced.
    SettingsModel &model = app();
    // The rows must be there before the selections below, because the nearest row is looked for
    // among the popup's own texts.
    for (const ValuePopup &v : valuePopups)
        if (v.rows)
            setRows(this->*v.popup, ValueRows::texts(v.rows()));
    for (const CheckBox &c : checkBoxes) {
        QCheckBox *box = this->*c.box;
        const QSignalBlocker blocker(box);
        box->setChecked(model.*c.setting);
    }
    // Needs the state of the 24-decoder box, so it follows the check boxes, and it must precede
    // the selection of the stored number of decoders.
    SetDecodersPopup();
    // A stored integration step of 11 lies equally near 10 and 12, so 10 is shown, and closing the
    // window stores 10.
    for (const ValuePopup &v : valuePopups)
        SetPopupToNearestValue(this->*v.popup, model.*v.setting);
    // Only a damaged settings file holds a row number that no row has: show
    // the nearest row, which the closing then stores.
    for (const IndexPopup &p : indexPopups) {
        QComboBox *popup = this->*p.popup;
        const QSignalBlocker blocker(popup);
        // The clamp works on 64 bits before the cast, so a huge value is not cut to a wrong row:
        // with five message formats, 9 selects row 4 and -1 selects row 0. The popup must have at
        // least one row, or the upper bound would lie below the lower.
        popup->setCurrentIndex(int(std::clamp<int64_t>(model.*p.setting, 0, popup->count() - 1)));
    }
    {
        const QSignalBlocker blocker(TextFieldQTH);
        TextFieldQTH->setText(model.prefsLoggingQTH);
    }
    // "Not set" is only shown. The closing does not read this label, so the words cannot reach the
    // settings as a path.
    LabelAutoLogFile->setText(model.prefsAutoLoggingFilePath.isEmpty() ? QStringLiteral("Not set")
                                                                       : model.prefsAutoLoggingFilePath);
    {
        const QSignalBlocker blocker(TextFieldFileWaitTime);
        TextFieldFileWaitTime->setText(QString::number(model.prefsFileWaitTime));
    }
    // Blocked signals alone are not enough to keep the opening quiet, since SetDecodersPopup can
    // call the change handler directly.
    okToAlert = true;
    // The format was selected silently; the QTH field follows it from now on.
    PopupMenuMsgFormat_Change(PopupMenuMsgFormat);
}

void WindowPrefs::SetPopupToNearestValue(QComboBox *popup, int64_t value)
{
    // The numbers are read back from the popup, so an index in this list is also a row of the
    // popup, whichever function filled it.
    QList<int64_t> rows;
    for (int i = 0; i < popup->count(); ++i)
        rows << NumberText::leadingInteger(popup->itemText(i));
    const QSignalBlocker blocker(popup);
    // No change handler runs, so a caller that wants the new selection announced must do that
    // itself.
    popup->setCurrentIndex(ValueRows::nearest(rows, value));
}

// ---- Number of decoders

void WindowPrefs::SetDecodersPopup()
{
    // Read before the rows are replaced, since that loses the selection.
    const int64_t before = shownNumber(PopupMenuNumDecoders);
    setRows(PopupMenuNumDecoders,
            ValueRows::texts(ValueRows::decoders(CheckBoxEnable24Decoders->isChecked())));
    // With 10 shown and the box cleared, rows 1 to 3 remain, 3 is selected and the change is
    // announced below. With 2 shown and the box ticked, 2 stays and nothing is announced.
    SetPopupToNearestValue(PopupMenuNumDecoders, before);
    // Fewer rows can take the chosen number away: that is a new number too.
    if (before != 0 && shownNumber(PopupMenuNumDecoders) != before)
        PopupMenuNumDecoders_Change(PopupMenuNumDecoders);
}

void WindowPrefs::PopupMenuNumDecoders_Change(QComboBox *)
{
    // Only announces; the number reaches the settings at closing. It is not compared with the
    // stored one, so going back to the earlier number shows the message again.
    if (okToAlert)
        Dialogs::current().message(RelaunchMessage);
}

void WindowPrefs::CheckBoxEnable24Decoders_Action(QCheckBox *)
{
    // The signal comes after the box has changed, so SetDecodersPopup sees the new state.
    SetDecodersPopup();
}

// ---- Message format

void WindowPrefs::PopupMenuMsgFormat_Change(QComboBox *popup)
{
    // Hiding the field does not empty it: its text is still stored at closing, whatever the
    // format.
    const bool qth = popup->currentIndex() == QthFormatRow;
    LabelQTH->setVisible(qth);
    TextFieldQTH->setVisible(qth);
}

// ---- Buttons

void WindowPrefs::PushButtonSetAutoLogFile_Action(QPushButton *)
{
    const platform::FileType textFile{QStringLiteral("Text File (*.txt)"), QStringLiteral("TEXT"),
                                      QStringLiteral("txt")};
    // The log is appended to, so choosing an existing file replaces nothing.
    const QString path =
        Dialogs::current().appendFile(AutoLogDialogTitle, textFile.filter(), QStringLiteral("Untitled.txt"));
    // Without a path the earlier file stays set.
    if (path.isEmpty())
        return;
    // A longer path would be cut when the settings are written, and the log
    // would go elsewhere after the next start.
    if (path.toUtf8().size() > SettingsFile::MaxTextBytes) {
        Dialogs::current().message(
            QStringLiteral("The path of the log file is longer than the settings can keep (%1 bytes), so it "
                           "was not set. Choose a file with a shorter path:\n%2")
                .arg(SettingsFile::MaxTextBytes)
                .arg(path));
        return;
    }
    // Stored at once, unlike the other controls, but the log itself is reopened only when this
    // window closes.
    app().prefsAutoLoggingFilePath = path;
    LabelAutoLogFile->setText(app().prefsAutoLoggingFilePath);
}

void WindowPrefs::PushButtonDataDir_Action(QPushButton *)
{
    const QString dataFolder = app().environment().dataFolder;
    if (dataFolder.isEmpty())
        throw NilObjectException(QStringLiteral("There is no application-data folder"));
    const QString folderName = QString::fromLatin1(SettingsFile::SettingsFolderName);
    // mkpath also succeeds when the folder already exists, so a false result means that it could
    // not be made.
    if (!QDir(dataFolder).mkpath(folderName))
        throw IOException(QStringLiteral("Could not create the settings folder %1")
                              .arg(QDir(dataFolder).filePath(folderName)));
    // Only the folder is made sure of here; the settings file itself may not have been written
    // yet.
    app().mShowFile(SettingsFile::settingsFilePath(dataFolder));
}

// ---- Closing

bool WindowPrefs::Event_CancelClose(bool)
{
    // Every control reaches the settings before anything that can fail.
    SettingsModel &model = app();
    // Stores the number the selected row reads, so a setting that was no row when the window
    // opened is replaced by its nearest row even if the user touched nothing.
    for (const ValuePopup &v : valuePopups)
        model.*v.setting = shownNumber(this->*v.popup);
    // The rows of these two popups start at 10 and at 1, so the lower bound matters only when no
    // number is shown. It must be applied before the values go to AleSettings below.
    model.prefsSkipAfterDecode = std::max<int64_t>(model.prefsSkipAfterDecode, 1);
    model.prefsIntegrationStep = std::max<int64_t>(model.prefsIntegrationStep, 1);
    for (const CheckBox &c : checkBoxes)
        model.*c.setting = (this->*c.box)->isChecked();
    // A popup without a selection has index -1, which is stored as the first row, 0.
    for (const IndexPopup &p : indexPopups)
        model.*p.setting = std::max(0, (this->*p.popup)->currentIndex());
    model.prefsLoggingQTH = TextFieldQTH->text();
    // The settings file keeps the wait in 32 unsigned bits.
    model.prefsFileWaitTime = std::clamp<int64_t>(NumberText::leadingInteger(TextFieldFileWaitTime->text()),
                                                  0, std::numeric_limits<uint32_t>::max());

    // A library that cannot take the parameters is reported; what was stored
    // above stays, and the log is still reopened.
    guard::call("WindowPrefs.AleSettings", [&model] {
        // Takes its values from the model, not the controls, so the bounds applied above hold here
        // too.
        app().AleSettings(model.prefsSkipAfterDecode, model.prefsIntegrationStep, 0, model.prefsMinimumSignal,
                          model.prefsFilterNonAlphaNumeric, model.prefsMaxiumumBer);
    });
    // Follows the storing above, so the state of the Auto Log box is already in the settings when
    // the log is reopened.
    if (app().hasWindow1())
        app().window1()->OpenAutoLoggingFile();
    // runClosing does not use this result, so returning true would not keep the window open.
    return false;
}

void WindowPrefs::runClosing(bool appQuitting)
{
    if (closingDone)
        return;
    // Set before the work, so a closing that fails or is entered again while it runs is not
    // repeated.
    closingDone = true;
    guard::call("WindowPrefs.CancelClose", [this, appQuitting] { Event_CancelClose(appQuitting); });
}

void WindowPrefs::closeForQuit()
{
    // Stores the settings now. The close below sends a close event, whose own runClosing call then
    // finds closingDone set and returns.
    runClosing(true);
    close();
}

void WindowPrefs::closeEvent(QCloseEvent *event)
{
    // Does the work when the user closes the window; after closeForQuit it does nothing.
    runClosing(false);
    // Accepted whatever happened in the closing, so a failure there cannot hold the window open.
    event->accept();
}
