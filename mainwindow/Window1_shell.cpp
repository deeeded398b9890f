// The main window's shell: text fonts and colours, window geometry, menu
// enabling, Settings and Save Settings, decoder configuration files.

#include "mainwindow/Window1.h"

#include "app/App.h"
#include "app/Dialogs.h"
#include "app/RegularFile.h"
#include "app/SaveFile.h"
#include "mainwindow/DecoderConfigurationFile.h"
#include "mainwindow/SoundGraphs.h"
#include "mainwindow/WindowGeometry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>

namespace {

// A pane's point size for a stored text size: 0 (or anything not a size)
// is the platform's default, as the panes are designed.
qreal pointSizeFor(int64_t stored, const QWidget *pane)
{
    if (stored > 0)
        return static_cast<qreal>(stored);
    return QApplication::font(pane).pointSizeF();
}

void applyAppearance(DecodeTextArea *pane, const SettingsModel &s)
{
    if (!pane)
        throw NilObjectException(QStringLiteral("No decode pane to set the text appearance of"));
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Base, sound::toQColor(s.prefsBackgroundColor));
    palette.setColor(QPalette::Text, sound::toQColor(s.prefsTextColor));
    pane->setPalette(palette);
    QFont font = pane->font();
    if (!s.prefsTextFont.isEmpty())
        font.setFamily(s.prefsTextFont);
    font.setPointSizeF(pointSizeFor(s.prefsTextSize, pane));
    pane->setFont(font);
}

QMenu *requireMenu(QMenu *menu, const char *name)
{
    if (!menu)
        throw NilObjectException(QStringLiteral("There is no menu %1").arg(QLatin1String(name)));
    return menu;
}

QAction *requireItem(QAction *item, const char *name)
{
    if (!item)
        throw NilObjectException(QStringLiteral("There is no menu item %1").arg(QLatin1String(name)));
    return item;
}

// Left and Top are the frame's corner (what move() places), Width and Height
// the contents' size (what resize() sets), so a recorded geometry restores
// to the same place and size.
void recordGeometry(const QWidget &window)
{
    App &a = app();
    a.savedWidth = window.width();
    a.savedHeight = window.height();
    a.savedXPos = window.x();
    a.savedYPos = window.y();
}

bool chooseTextColour(Window1 &window, Rgb &colour, const QString &prompt)
{
    const std::optional<QColor> chosen = Dialogs::current().color(sound::toQColor(colour), prompt);
    if (!chosen)
        return true;
    colour = Rgb{chosen->red(), chosen->green(), chosen->blue()};
    window.SetFontsAndStuff();
    return true;
}

} // namespace

void Window1::SetFontsAndStuff()
{
    const SettingsModel &s = app();
    for (int64_t k = 0; k < numberDecoders; ++k)
        applyAppearance(TextAreaDecode(k), s);

    // Items carry their font or size as data: captions may gain mnemonics
    // from the desktop's theme.
    for (QAction *item : requireMenu(EditSetTextFont(), "EditSetTextFont")->actions())
        item->setChecked(!s.prefsTextFont.isEmpty() && item->data().toString() == s.prefsTextFont);
    for (QAction *item : requireMenu(EditSetTextSize(), "EditSetTextSize")->actions())
        item->setChecked(item->data().isValid() && item->data().toLongLong() == s.prefsTextSize);

    applyAppearance(combinedTextArea, s);
}

void Window1::SetOurPositionFromSaved()
{
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    const App &a = app();
    const MainWindowRestore restore =
        mainWindowRestore(a.savedXPos, a.savedYPos, a.savedWidth, a.savedHeight, screens);
    if (restore.adoptCurrent) {
        recordGeometry(*this);
    } else {
        const SavedGeometry &g = restore.apply;
        // Where the windowing system places windows itself (Wayland) the
        // move does nothing, and only the size comes back.
        if (g.left || g.top)
            move(g.left.value_or(x()), g.top.value_or(y()));
        if (g.width || g.height)
            resize(g.width.value_or(width()), g.height.value_or(height()));
    }
    didSetOurPositionFromSaved = true;
}

void Window1::Event_EnableMenuItems()
{
    const bool logOpen = outputLoggingStream != nullptr;
    requireItem(FileStartLogging(), "FileStartLogging")->setEnabled(!logOpen);
    requireItem(FileStopLogging(), "FileStopLogging")->setEnabled(logOpen);
}

void Window1::Event_Resized()
{
    for (int64_t i = 0; i < numberDecoders; ++i)
        app().ScrollTextAreaToEnd(TextAreaDecode(i));
    app().ScrollTextAreaToEnd(combinedTextArea);
    if (didSetOurPositionFromSaved)
        recordGeometry(*this);
}

void Window1::Event_Moved()
{
    if (didSetOurPositionFromSaved)
        recordGeometry(*this);
}

bool Window1::_EditSettings_Action()
{
    return app()._EditSettings_Action();
}

bool Window1::_FileSaveSettings_Action()
{
    // A failed write leaves here as the settings writer reports it.
    app().WritePrefs();
    return true;
}

bool Window1::_EditSetTextColor_Action()
{
    return chooseTextColour(*this, app().prefsTextColor, QStringLiteral("Select the text color"));
}

bool Window1::_EditSetBackgroundColor_Action()
{
    return chooseTextColour(*this, app().prefsBackgroundColor,
                            QStringLiteral("Select the text background color"));
}

bool Window1::_FileOpenDecoderConfgiuration_Action()
{
    using namespace DecoderConfigurationFile;
    const QStringList chosen = Dialogs::current().openFiles(QString(), QString(), false);
    if (chosen.isEmpty())
        return true;
    const QString path = chosen.first();
    const QString name = QFileInfo(path).fileName();

    // The whole file is read and checked before anything changes, so a
    // wrong file changes nothing at all. Any file can be chosen: a FIFO or a
    // device is refused rather than waited on or read without end.
    QByteArray bytes;
    const RegularFile::Problem problem =
        RegularFile::read(path, MaxFileSize, QStringLiteral("a decoder configuration"), bytes);
    if (!problem.isEmpty()) {
        Dialogs::current().message(
            QStringLiteral("Could not read the decoder configuration \"%1\": %2").arg(name, problem));
        return true;
    }
    const Decoding decoded = decode(bytes);
    if (!decoded.refusal.isEmpty()) {
        Dialogs::current().message(
            QStringLiteral("\"%1\" was not loaded as a decoder configuration: %2. Nothing "
                           "was changed.")
                .arg(name, decoded.refusal));
        return true;
    }
    const Configuration &c = decoded.configuration;

    QStringList deviceRows;
    for (const int64_t id : std::as_const(soundInputDeviceIDs))
        deviceRows << soundDevices[static_cast<size_t>(id)].name;

    App &a = app();
    const int64_t n = std::min<int64_t>(c.count, numberDecoders);
    for (int64_t i = 0; i < n; ++i) {
        const DecoderRecord &record = c.decoders[static_cast<size_t>(i)];
        a.prefsFrequency[static_cast<size_t>(i)] = record.frequency;
        a.defaultSoundInputDevice[static_cast<size_t>(i)] = record.device;
        TextFieldFrequency(i)->setText(record.frequency);

        QComboBox *devicePopup = SoundInputPopupMenu(i);
        const int row = lastRowNamed(deviceRows, record.device);
        if (row < 0) {
            // The popup's own handler stops the input on "Not Used".
            devicePopup->setCurrentIndex(devicePopup->count() - 1);
            continue;
        }
        PopupMenuChannel(i)->setCurrentIndex(a.prefsSoundChannel[static_cast<size_t>(i)] == 1 ? 1 : 0);
        devicePopup->setCurrentIndex(row);
        SetSoundInputDevice(i);
    }
    a.prefsCallsignsDirectory = c.callsignFolder;
    BuildCallsignsMenu();
    return true;
}

bool Window1::_FileSaveDecoderConfiguration_Action()
{
    using namespace DecoderConfigurationFile;
    const App &a = app();
    std::vector<DecoderRecord> records;
    for (int64_t i = 0; i < numberDecoders; ++i)
        records.push_back(
            {a.prefsFrequency[static_cast<size_t>(i)], a.defaultSoundInputDevice[static_cast<size_t>(i)]});
    // Refused before a file is chosen: a value that would read back as two
    // lines would shift every value after it.
    const Encoding encoded = encode(records, a.prefsCallsignsDirectory);
    if (!encoded.refusal.isEmpty()) {
        Dialogs::current().message(
            QStringLiteral("The decoder configuration was not saved: %1.").arg(encoded.refusal));
        return true;
    }

    const QString path =
        Dialogs::current().saveFile(QString(), a.textType.filter(), QStringLiteral("Untitled.txt"));
    if (path.isEmpty())
        return true;
    const QString failure = saveWholeFile(path, encoded.bytes);
    if (!failure.isEmpty())
        Dialogs::current().message(QStringLiteral("Could not save the decoder configuration to \"%1\": %2")
                                       .arg(QDir::toNativeSeparators(path), failure));
    return true;
}
