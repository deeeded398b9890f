/*
 * Sets up and tears down the main window, keeps the registry through which its controls are found,
 * and holds them in place as the window changes size. Registration files a control either as a
 * single or as an array member, and the typed accessors read that registry back, throwing when
 * nothing fits. Placement records rectangles in design coordinates, and a resize of the tab panel
 * works out the real geometry from them again.
 */
#include "mainwindow/Window1.h"

#include "app/App.h"
#include "app/ExceptionGuard.h"
#include "callsigns/CallsignLoader.h"
#include "menus/MainMenuBar.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>

Window1::Window1()
{
    deleteRecordingFile = &App::DeleteFile;
    colorTable.fill(qRgb(0, 0, 0));
    Layout();
    _CreateControls0();
}

Window1::~Window1()
{
    // Files that stop answering (a log, the watched folder) hold up closing
    // this long at most, all of them together.
    const QDeadlineTimer closing(WorkerThread::FinishWaitMs);
    decodeLogs.finish(std::move(outputLoggingStream), closing);
    folderWatcher.finish(closing);
    recordingChecks.finish(closing);
    callsignFolderLister.finish(closing);
    if (callsignLoader)
        callsignLoader->finish(closing);
}

// ---- Registry

void Window1::registerControl(const QString &name, QObject *control)
{
    control->setObjectName(name);
    // The Index property decides where the control is filed, so it must be set before
    // registration. A member's position in the list is its index, so members have to arrive as 0,
    // 1, 2 and so on; the assertion checks this in debug builds only.
    if (controlIndex(control) >= 0) {
        QList<QWidget *> &members = arrays[name];
        Q_ASSERT(controlIndex(control) == members.size());
        members.append(static_cast<QWidget *>(control));
    } else {
        singles.insert(name, control);
    }
}

QObject *Window1::control(const QString &name, int64_t index) const
{
    // A negative index asks for a single control. An unknown name gives null, and so does an index
    // past the end of an array.
    if (index < 0)
        return singles.value(name);
    const QList<QWidget *> members = arrays.value(name);
    return index < members.size() ? members.at(index) : nullptr;
}

QList<QWidget *> Window1::controlArray(const QString &name) const
{
    return arrays.value(name);
}

int64_t Window1::controlIndex(const QObject *control)
{
    const QVariant index = control ? control->property("Index") : QVariant();
    return index.isValid() ? index.toLongLong() : -1;
}

template <typename T> T *Window1::member(const char *name, int64_t index) const
{
    // A negative index would make control() look among the singles, so it becomes INT64_MAX, which
    // lies past the end of any array. LabelGain(-1) thus finds null and throws, as does a member
    // that is not a T.
    auto *found = qobject_cast<T *>(control(QString::fromLatin1(name), index < 0 ? INT64_MAX : index));
    if (!found)
        throw NilObjectException(
            QStringLiteral("There is no control %1(%2)").arg(QLatin1String(name)).arg(index));
    return found;
}

// In this and the accessors below, the string must equal the name the control was registered
// under, and the template type must fit its class; a mismatch in either throws at the call.
QCheckBox *Window1::CheckBoxGraph(int64_t i) const
{
    return member<QCheckBox>("CheckBoxGraph", i);
}
Canvas *Window1::CanvasDemod(int64_t i) const
{
    return member<Canvas>("CanvasDemod", i);
}
QLabel *Window1::LabelStatus(int64_t i) const
{
    return member<QLabel>("LabelStatus", i);
}
QLabel *Window1::LabelSoundInput(int64_t i) const
{
    return member<QLabel>("LabelSoundInput", i);
}
QProgressBar *Window1::VolumeProgressBar(int64_t i) const
{
    return member<QProgressBar>("VolumeProgressBar", i);
}
QLabel *Window1::LabelGain(int64_t i) const
{
    return member<QLabel>("LabelGain", i);
}
QLabel *Window1::LabelVolume(int64_t i) const
{
    return member<QLabel>("LabelVolume", i);
}
QSlider *Window1::InputGainSlider(int64_t i) const
{
    return member<QSlider>("InputGainSlider", i);
}
QComboBox *Window1::SoundInputPopupMenu(int64_t i) const
{
    return member<QComboBox>("SoundInputPopupMenu", i);
}
DecodeTextArea *Window1::TextAreaDecode(int64_t i) const
{
    return member<DecodeTextArea>("TextAreaDecode", i);
}
QComboBox *Window1::PopupMenuChannel(int64_t i) const
{
    return member<QComboBox>("PopupMenuChannel", i);
}
QLabel *Window1::LabelFrequency(int64_t i) const
{
    return member<QLabel>("LabelFrequency", i);
}
QLineEdit *Window1::TextFieldFrequency(int64_t i) const
{
    return member<QLineEdit>("TextFieldFrequency", i);
}
QLabel *Window1::Label1(int64_t i) const
{
    return member<QLabel>("Label1", i);
}
Canvas *Window1::CanvasSpectrum(int64_t i) const
{
    return member<Canvas>("CanvasSpectrum", i);
}
ToneCanvasClass *Window1::CanvasTones(int64_t i) const
{
    return member<ToneCanvasClass>("CanvasTones", i);
}
QCheckBox *Window1::CheckBoxSuppress(int64_t i) const
{
    return member<QCheckBox>("CheckBoxSuppress", i);
}

// ---- Geometry

void Window1::place(QWidget *control, const QRect &design, anchor::Edges edges)
{
    placements.insert(control, {design, edges});
    // Until the tab panel exists, the design size stands in for the real one.
    const QSize size = TabPanel1 ? TabPanel1->size() : anchor::DesignSize;
    control->setGeometry(anchor::anchoredRect(design, edges, anchor::DesignSize, size));
}

void Window1::setControlGeometry(QWidget *control, const QRect &rect)
{
    if (!control)
        throw NilObjectException(QStringLiteral("No control to move"));
    // The new rectangle is turned back into design coordinates using the control's own edges;
    // otherwise the next applyAnchors would return the control to its old place. A control that
    // was not placed before gets an entry with edges 0 here. The tab panel must exist by now.
    Placement &p = placements[control];
    p.design = anchor::designRect(rect, p.edges, anchor::DesignSize, TabPanel1->size());
    control->setGeometry(rect);
}

QRect Window1::designGeometry(const QWidget *control) const
{
    return placements.value(control).design;
}

anchor::Edges Window1::lockedEdges(const QWidget *control) const
{
    return placements.value(control).edges;
}

// Starts from the stored design rectangles each time, not from the current geometry, so rounding
// does not build up over many resizes.
void Window1::applyAnchors()
{
    const QSize size = TabPanel1->size();
    for (auto it = placements.cbegin(); it != placements.cend(); ++it)
        const_cast<QWidget *>(it.key())->setGeometry(
            anchor::anchoredRect(it->design, it->edges, anchor::DesignSize, size));
}

bool Window1::eventFilter(QObject *watched, QEvent *event)
{
    // Qt has already given the panel its new size when this event arrives, so applyAnchors reads
    // the current one.
    if (watched == TabPanel1 && event->type() == QEvent::Resize)
        applyAnchors();
    return QMainWindow::eventFilter(watched, event);
}

// ---- Menu items

QAction *Window1::menuItem(const QString &name) const
{
    return MainMenuBar::instance().item(name);
}

QMenu *Window1::menu(const QString &name) const
{
    return MainMenuBar::instance().menu(name);
}

void Window1::FillFontAndSizeMenus()
{
    MainMenuBar::instance().fillFontAndSizeMenus();
}

// ---- Window events

bool Window1::Event_CancelClose(bool)
{
    return false;
}

void Window1::closeEvent(QCloseEvent *event)
{
    // The main window has no close button of its own; a window manager that
    // closes it anyway ends the program through the regular quit.
    event->ignore();
    if (hasApp())
        app().quit();
}

// Resizes that come while the window is hidden go to Qt only and do not reach Event_Resized.
void Window1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (isVisible())
        guard::call("Window1.Resized", [this] { Event_Resized(); });
}

void Window1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (isVisible())
        guard::call("Window1.Moved", [this] { Event_Moved(); });
}
