#pragma once

// The Settings window: at most one, made by the first reference. It shows the
// settings model when it opens and writes every control back when it closes;
// there is no OK or Cancel. Only "Set File" changes a setting at once.

#include <QMainWindow>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class WindowPrefs : public QMainWindow {
    Q_OBJECT
public:
    // The controls stand on a central area of this size, below the menu bar.
    static constexpr int ContentWidth = 600;
    static constexpr int ContentHeight = 400;

    // Lays the window out, opens its controls and fills them from the settings.
    WindowPrefs();

    // ---- Controls, each also found by its name (findChild)

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QComboBox *PopupMenuNumDecoders = nullptr;
    QComboBox *PopupMenuIntStep = nullptr;
    QComboBox *PopupMenuSkipAfterDecode = nullptr;
    QLabel *Label4 = nullptr;
    QComboBox *PopupMenuMinSignal = nullptr;
    QCheckBox *CheckBoxFilterNonAlphaNum = nullptr;
    QPushButton *PushButtonDataDir = nullptr;
    QLabel *Label5 = nullptr;
    QComboBox *PopupMenuMaxBer = nullptr;
    QLabel *Label6 = nullptr;
    QComboBox *PopupMenuEndOfTxDeadTime = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QCheckBox *CheckBoxParseAleWordsOnly = nullptr;
    QCheckBox *CheckBoxIpcAutoConnect = nullptr;
    QCheckBox *CheckBoxPrintDupes = nullptr;
    QComboBox *PopupMenuLookupCallsigns = nullptr;
    QComboBox *PopupMenuMsgFormat = nullptr;
    QLabel *Label10 = nullptr;
    QCheckBox *CheckBoxNeatFormatting = nullptr;
    QCheckBox *CheckBoxPrintDecodeFileInfo = nullptr;
    QLabel *LabelQTH = nullptr;
    QLineEdit *TextFieldQTH = nullptr;
    QCheckBox *CheckBoxAutoLog = nullptr;
    QPushButton *PushButtonSetAutoLogFile = nullptr;
    QLabel *LabelAutoLogFile = nullptr;
    QComboBox *PopupMenuMinRxWords = nullptr;
    QLabel *Label11 = nullptr;
    QCheckBox *CheckBoxEnable24Decoders = nullptr;
    QLabel *Label12 = nullptr;
    QLineEdit *TextFieldFileWaitTime = nullptr;
    QLabel *Label13 = nullptr;
    QCheckBox *CheckBoxDeleteFile = nullptr;

    // The area the controls stand on, ContentWidth x ContentHeight.
    QWidget *contentArea() const { return content; }
    // Every control's name, in creation order.
    static QStringList controlNames();

    // Set once the opening has made its selections: from then on a new
    // number of decoders is announced.
    bool okToAlert = false;

    // ---- Layout

    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();

    // ---- Handlers

    void PopupMenuNumDecoders_Change(QComboBox *popup);
    void PushButtonDataDir_Action(QPushButton *button);
    void PopupMenuMsgFormat_Change(QComboBox *popup);
    void PushButtonSetAutoLogFile_Action(QPushButton *button);
    void PopupMenuMinRxWords_Open(QComboBox *popup);
    void CheckBoxEnable24Decoders_Action(QCheckBox *box);
    void Event_Open();
    // Writes every control into the settings, gives the library its new
    // parameters and reopens the automatic log. Returns false: the window closes.
    bool Event_CancelClose(bool appQuitting);

    // Selects the row nearest to `value` without announcing it; a popup
    // without rows keeps no selection.
    static void SetPopupToNearestValue(QComboBox *popup, int64_t value);
    // Rows "1".."3", or "1".."24" while the 24-decoder box is ticked, keeping
    // the number shown as far as the new rows allow.
    void SetDecodersPopup();

    // The application is quitting: runs the closing (once) so that the
    // settings written next hold what the window shows, then closes.
    void closeForQuit();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls(int first, int last);
    void runClosing(bool appQuitting);

    QWidget *content = nullptr;
    bool closingDone = false;
};
