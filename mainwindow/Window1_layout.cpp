// The main window as designed: its frame, the 25 controls with their design
// values, positions, locked edges and handlers, and the cloning of the
// decoder pages.

#include "mainwindow/Window1.h"

#include "app/App.h"
#include "app/ExceptionGuard.h"
#include "menus/MainMenuBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QSlider>
#include <QTabBar>
#include <QTextBlock>
#include <QTimer>

using namespace anchor;

namespace {

constexpr Edges TopLeft = Top | Left;
constexpr Edges TopLeftRight = Top | Left | Right;
constexpr Edges AllEdges = Top | Left | Right | Bottom;

// The design of one control on page "1" (window coordinates of the
// 890 x 496 content area), with its place in the page's focus order.
struct Design {
    // Key shared with the table in `memberFactories` and with the window's control arrays, so the
    // spelling must match exactly. A name found in only one of the two tables makes
    // `createArrayMember` throw.
    const char *name;
    QRect rect;
    Edges edges;
    // Only the order of these numbers counts, not their size, so gaps such as the absent 2, 5 and
    // 14 do no harm.
    int tabIndex;
};

// The decoder-page controls, in the order a page is cloned.
const Design decoderPage[] = {
    {"LabelSoundInput", {20, 39, 81, 20}, TopLeft, 6},
    {"LabelVolume", {467, 38, 55, 20}, TopLeft, 9},
    {"LabelGain", {614, 39, 39, 21}, TopLeft, 8},
    {"LabelFrequency", {20, 71, 75, 20}, TopLeft, 15},
    {"Label1", {210, 71, 35, 20}, TopLeft, 17},
    {"LabelStatus", {529, 70, 207, 20}, TopLeft, 3},
    {"CanvasSpectrum", {750, 31, 120, 60}, TopLeft, 18},
    {"VolumeProgressBar", {529, 38, 70, 20}, TopLeft, 7},
    {"InputGainSlider", {660, 38, 80, 23}, TopLeft, 10},
    {"TextFieldFrequency", {107, 70, 90, 22}, TopLeft, 16},
    {"CheckBoxGraph", {448, 71, 69, 20}, TopLeft, 0},
    {"CheckBoxSuppress", {268, 71, 168, 20}, TopLeft, 4},
    {"SoundInputPopupMenu", {105, 38, 248, 20}, TopLeft, 11},
    {"PopupMenuChannel", {365, 38, 80, 20}, TopLeft, 13},
    {"TextAreaDecode", {20, 138, 850, 338}, AllEdges, 12},
    {"CanvasDemod", {20, 95, 850, 39}, TopLeftRight, 1},
    {"CanvasTones", {882, 31, 120, 60}, TopLeft, 19},
};

// Searches the table from the top by exact name. The result refers to a static entry, so callers
// may keep the reference.
const Design &designOf(const QString &name)
{
    for (const Design &d : decoderPage)
        if (name == QLatin1String(d.name))
            return d;
    throw NilObjectException(QStringLiteral("There is no control array %1").arg(name));
}

// Ends at y = 38 + 438 = 476, the same bottom line as a decoder page's text area (138 + 338),
// which leaves 20 pixels of the 496 below it.
const QRect combinedTextAreaRect{20, 38, 850, 438};
const QRect checkingLabelRect{20, 473, 850, 20};

// The text controls' design colours: black text on white.
void blackOnWhite(QWidget *control)
{
    // Works on a copy of the control's palette, so the roles other than Base and Text keep the
    // colours they had.
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    control->setPalette(palette);
}

// Shared by the labels of the decoder pages and by `CheckingForNewFilesLabel`, which is not a
// member of a control array.
void designLabel(QLabel *label, const char *text)
{
    label->setText(QString::fromUtf8(text));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(false);
}

// The page becomes the label's parent and so owns it. Index, position and registration are added
// afterwards by `createArrayMember`.
QWidget *label(QWidget *page, const char *text)
{
    auto *made = new QLabel(page);
    designLabel(made, text);
    return made;
}

// The keyboard focus moves through a page's controls in the order of their
// design tab indexes.
void applyTabOrder(QWidget *page)
{
    QList<QWidget *> controls;
    // `&` binds tighter than `&&`, so this tests the Tab bit of the focus policy. Controls without
    // the TabIndex property, which `createArrayMember` sets, are left out, as are those that
    // refuse Tab focus.
    for (QWidget *child : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->property("TabIndex").isValid() && child->focusPolicy() & Qt::TabFocus)
            controls << child;
    // A stable sort, so controls with equal tab indexes stay in the order in which the page lists
    // its children.
    std::stable_sort(controls.begin(), controls.end(), [](const QWidget *a, const QWidget *b) {
        return a->property("TabIndex").toInt() < b->property("TabIndex").toInt();
    });
    // Each call places the second control directly after the first, so the pairs must be linked
    // from front to back: indexes 0, 4 and 10 give the calls (0, 4) and (4, 10). With no control
    // or just one, nothing is linked.
    for (int i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

} // namespace

const QStringList &Window1::decoderPageControlNames()
{
    // Built on the first call from the design table and then reused, so the order of cloning
    // cannot drift from the table.
    static const QStringList names = [] {
        QStringList list;
        for (const Design &d : decoderPage)
            list << QString::fromLatin1(d.name);
        return list;
    }();
    return names;
}

// Runs before `_CreateControls0`, which adds the height of the menu bar set here to the window's
// height. Changing window flags hides a window that is already on screen, so this belongs before
// the first show.
void Window1::Layout()
{
    setMenuBar(MainMenuBar::instance().createMenuBar(this));
    setWindowTitle(QStringLiteral("Vantrel ALE"));
    // A title bar with minimize and zoom buttons and no close button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setMaximumSize(32000, 32000);
}

// The order of the steps matters: the tab panel and its two pages must exist before the controls
// that are created on them, and the focus order is applied last, when the controls of page "1"
// carry their tab indexes. Of the four timers, `Timer1` is the one not started here.
void Window1::_CreateControls0()
{
    Timer1 = new QTimer(this);
    registerControl(QStringLiteral("Timer1"), Timer1);
    Timer1->setInterval(250);
    // Enabled, but its run mode is off until the Open event starts the poll.
    connect(Timer1, &QTimer::timeout, this,
            bound("Window1.Timer1_Action", Timer1, [this] { Timer1_Action(Timer1); }));

    TabPanel1 = new TabPanel(this);
    registerControl(QStringLiteral("TabPanel1"), TabPanel1);
    // "Combined" must stay the last page. `SetNumberOfDecoders` inserts each new decoder page just
    // before it and finds that page by counting back from the end.
    TabPanel1->insertPage(0, QStringLiteral("1"));
    TabPanel1->insertPage(1, QStringLiteral("Combined"));
    TabPanel1->setValue(0);
    TabPanel1->setMinimumSize(890, 350);
    TabPanel1->resize(DesignSize);
    TabPanel1->installEventFilter(this);
    setCentralWidget(TabPanel1);
    // The menu bar takes its height from the window, so that height is added to leave the tab
    // panel its full design size.
    resize(DesignSize.width(), DesignSize.height() + menuBar()->sizeHint().height());

    // Member 0 of each array, in the window's creation order.
    for (const char *name :
         {"CheckBoxGraph", "CanvasDemod", "LabelStatus", "LabelSoundInput", "VolumeProgressBar", "LabelGain",
          "LabelVolume", "InputGainSlider", "SoundInputPopupMenu", "TextAreaDecode", "PopupMenuChannel",
          "LabelFrequency", "TextFieldFrequency", "Label1"})
        createArrayMember(QString::fromLatin1(name), 0);

    // There is one combined pane however many decoders exist, so it is built by hand here and not
    // through a factory. Its parent is the page itself, so it moves along when decoder pages are
    // inserted in front.
    combinedTextArea = new DecodeTextArea(TabPanel1->page(1));
    registerControl(QStringLiteral("combinedTextArea"), combinedTextArea);
    blackOnWhite(combinedTextArea);
    place(combinedTextArea, combinedTextAreaRect, AllEdges);
    // These handlers return a result to the text area, so each is a plain lambda that notes its
    // own event before calling the window's method.
    combinedTextArea->setHandlers(
        [this](const QString &key) {
            noteEvent("Window1.combinedTextArea_KeyDown", combinedTextArea);
            return combinedTextArea_KeyDown(combinedTextArea, key);
        },
        [this](QMenu *base, int x, int y) {
            noteEvent("Window1.combinedTextArea_ConstructContextualMenu", combinedTextArea);
            return combinedTextArea_ConstructContextualMenu(combinedTextArea, base, x, y);
        },
        [this](QAction *item) {
            noteEvent("Window1.combinedTextArea_ContextualMenuAction", combinedTextArea);
            return combinedTextArea_ContextualMenuAction(combinedTextArea, item);
        });

    // With the fourteen names above, these three complete the seventeen controls of the design
    // table. They come after the combined pane to keep the creation order.
    for (const char *name : {"CanvasSpectrum", "CanvasTones", "CheckBoxSuppress"})
        createArrayMember(QString::fromLatin1(name), 0);

    // Lies on page "1" alone: it is not in the design table, so cloning a page does not repeat it.
    CheckingForNewFilesLabel = new QLabel(TabPanel1->page(0));
    registerControl(QStringLiteral("CheckingForNewFilesLabel"), CheckingForNewFilesLabel);
    designLabel(CheckingForNewFilesLabel, "-");
    place(CheckingForNewFilesLabel, checkingLabelRect, Left | Right | Bottom);

    IPCSocket1 = new IpcSocket(this);
    registerControl(QStringLiteral("IPCSocket1"), IPCSocket1);
    connect(IPCSocket1, &IpcSocket::DataAvailable, this,
            bound("Window1.IPCSocket1_DataAvailable", IPCSocket1,
                  [this] { IPCSocket1_DataAvailable(IPCSocket1); }));
    connect(IPCSocket1, &IpcSocket::Connected, this,
            bound("Window1.IPCSocket1_Connected", IPCSocket1, [this] { IPCSocket1_Connected(IPCSocket1); }));
    connect(IPCSocket1, &IpcSocket::Error, this,
            guarded("Window1.IPCSocket1_Error", [this](const QString &error) {
                // Noted here by hand because this handler takes an argument, the error text, while
                // the handlers given to `bound` take none.
                noteEvent("Window1.IPCSocket1_Error", IPCSocket1);
                IPCSocket1_Error(IPCSocket1, error);
            }));

    Timer2 = new QTimer(this);
    registerControl(QStringLiteral("Timer2"), Timer2);
    Timer2->setInterval(5000);
    connect(Timer2, &QTimer::timeout, this,
            bound("Window1.Timer2_Action", Timer2, [this] { Timer2_Action(Timer2); }));
    // Timeouts are delivered by the event loop, so starting the timer here does not run its
    // handler in the middle of building the remaining controls.
    Timer2->start();

    CheckForNewFileTimer = new QTimer(this);
    registerControl(QStringLiteral("CheckForNewFileTimer"), CheckForNewFileTimer);
    CheckForNewFileTimer->setInterval(1000);
    connect(CheckForNewFileTimer, &QTimer::timeout, this,
            bound("Window1.CheckForNewFileTimer_Action", CheckForNewFileTimer,
                  [this] { CheckForNewFileTimer_Action(CheckForNewFileTimer); }));
    CheckForNewFileTimer->start();

    TimerCheckStoredWords = new QTimer(this);
    registerControl(QStringLiteral("TimerCheckStoredWords"), TimerCheckStoredWords);
    TimerCheckStoredWords->setInterval(500);
    connect(TimerCheckStoredWords, &QTimer::timeout, this,
            bound("Window1.TimerCheckStoredWords_Action", TimerCheckStoredWords,
                  [this] { TimerCheckStoredWords_Action(TimerCheckStoredWords); }));
    TimerCheckStoredWords->start();

    // Covers page "1" only. Pages added later get their focus order in `SetNumberOfDecoders`.
    applyTabOrder(TabPanel1->page(0));
}

// Maps a control name to the function that builds it. The table is static and shared, so a factory
// captures nothing and receives the window and the page as arguments. What it returns is still
// unplaced and unregistered; `createArrayMember` finishes it.
const QHash<QString, Window1::MemberFactory> &Window1::memberFactories()
{
    // One factory per decoder-page control: its design values first, its
    // handlers after them, so that creating a control runs none. Long, as a
    // table of seventeen controls is.
    // A canvas whose Paint event goes to the window's `paint`.
    static constexpr auto paintedBy =
        []<typename C>(Window1 *w, C *canvas, const char *where,
                       void (Window1::*paint)(C *, QPainter &, const QRegion &)) {
            // `C` is deduced from both the canvas and the method pointer, so a canvas paired with
            // a paint method for another canvas type does not compile.
            canvas->setPaintHandler([w, canvas, where, paint](QPainter &g, const QRegion &areas) {
                noteEvent(where, canvas);
                (w->*paint)(canvas, g, areas);
            });
            // The cast fixes the lambda's return type as `QWidget *`, which lets the canvas
            // factories omit their own.
            return static_cast<QWidget *>(canvas);
        };
    // The control's pointer-enter and pointer-exit events go to the window's
    // `enter` and `exit`.
    static constexpr auto hovered = []<typename C>(Window1 *w, C *control, const char *enterName,
                                                   void (Window1::*enter)(C *), const char *exitName,
                                                   void (Window1::*exit)(C *)) {
        auto *hover = new HoverWheelFilter(control);
        // Captured by value, since the callbacks run long after this call and its parameters are
        // gone.
        hover->onEnter = bound(enterName, control, [w, control, enter] { (w->*enter)(control); });
        hover->onExit = bound(exitName, control, [w, control, exit] { (w->*exit)(control); });
        control->installEventFilter(hover);
        // Returned so that the gain slider's factory can add a wheel handler to the same filter.
        // The other users ignore it.
        return hover;
    };
    static const QHash<QString, MemberFactory> factories = {
        {QStringLiteral("LabelSoundInput"),
         [](Window1 *, QWidget *page) { return label(page, "Sound Input:"); }},
        {QStringLiteral("LabelVolume"), [](Window1 *, QWidget *page) { return label(page, "Volume:"); }},
        {QStringLiteral("LabelGain"), [](Window1 *, QWidget *page) { return label(page, "Gain:"); }},
        {QStringLiteral("LabelFrequency"),
         [](Window1 *, QWidget *page) { return label(page, "Frequency:"); }},
        {QStringLiteral("Label1"), [](Window1 *, QWidget *page) { return label(page, "kHz"); }},
        {QStringLiteral("LabelStatus"), [](Window1 *, QWidget *page) { return label(page, "-"); }},
        {QStringLiteral("CheckBoxGraph"),
         [](Window1 *w, QWidget *page) -> QWidget * {
             auto *box = new QCheckBox(QStringLiteral("Graph"), page);
             box->setChecked(false);
             box->setVisible(true);
             connect(box, &QCheckBox::toggled, w,
                     bound("Window1.CheckBoxGraph_Action", box, [w, box] { w->CheckBoxGraph_Action(box); }));
             return box;
         }},
        {QStringLiteral("CheckBoxSuppress"),
         [](Window1 *w, QWidget *page) -> QWidget * {
             auto *box = new QCheckBox(QStringLiteral("Suppress Parity Errors"), page);
             box->setChecked(false);
             // Never shown: only the stored setting decides its state.
             box->setVisible(false);
             // `toggled` also fires when code changes the state, not only on a click, but not when
             // the state stays the same.
             connect(box, &QCheckBox::toggled, w, bound("Window1.CheckBoxSuppress_Action", box, [w, box] {
                         w->CheckBoxSuppress_Action(box);
                     }));
             return box;
         }},
        {QStringLiteral("CanvasDemod"),
         [](Window1 *w, QWidget *page) {
             return paintedBy(w, new Canvas(page), "Window1.CanvasDemod_Paint", &Window1::CanvasDemod_Paint);
         }},
        {QStringLiteral("CanvasSpectrum"),
         [](Window1 *w, QWidget *page) {
             return paintedBy(w, new Canvas(page), "Window1.CanvasSpectrum_Paint",
                              &Window1::CanvasSpectrum_Paint);
         }},
        {QStringLiteral("CanvasTones"),
         [](Window1 *w, QWidget *page) {
             return paintedBy(w, new ToneCanvasClass(page), "Window1.CanvasTones_Paint",
                              &Window1::CanvasTones_Paint);
         }},
        {QStringLiteral("VolumeProgressBar"),
         [](Window1 *w, QWidget *page) -> QWidget * {
             auto *bar = new QProgressBar(page);
             // The starting value 50 is about 0.15 percent of this range, so a new bar looks
             // empty.
             bar->setRange(0, 32767);
             bar->setValue(50);
             bar->setTextVisible(false);
             hovered(w, bar, "Window1.VolumeProgressBar_MouseEnter", &Window1::VolumeProgressBar_MouseEnter,
                     "Window1.VolumeProgressBar_MouseExit", &Window1::VolumeProgressBar_MouseExit);
             return bar;
         }},
        {QStringLiteral("InputGainSlider"),
         [](Window1 *w, QWidget *page) -> QWidget * {
             auto *slider = new QSlider(Qt::Horizontal, page);
             // The range has to come before the value: a new slider ends at 99, so setting 100
             // first would be cut to 99. Both come before the connection, so neither reaches
             // `InputGainSlider_ValueChanged`.
             slider->setRange(0, 100);
             slider->setValue(100);
             slider->setSingleStep(1);
             slider->setPageStep(20);
             // With tracking on, the gain handler runs during a drag and not only when the slider
             // is released.
             slider->setTracking(true);
             slider->setTickPosition(QSlider::NoTicks);
             connect(slider, &QSlider::valueChanged, w,
                     bound("Window1.InputGainSlider_ValueChanged", slider,
                           [w, slider] { w->InputGainSlider_ValueChanged(slider); }));
             HoverWheelFilter *hover = hovered(
                 w, slider, "Window1.InputGainSlider_MouseEnter", &Window1::InputGainSlider_MouseEnter,
                 "Window1.InputGainSlider_MouseExit", &Window1::InputGainSlider_MouseExit);
             hover->onWheel = [w, slider](int x, int y, int dx, int dy) {
                 // Stays false if the handler throws before the assignment, so a failed wheel
                 // event is not reported as handled.
                 bool handled = false;
                 noteEvent("Window1.InputGainSlider_MouseWheel", slider);
                 guard::call("Window1.InputGainSlider_MouseWheel",
                             [&] { handled = w->InputGainSlider_MouseWheel(slider, x, y, dx, dy); });
                 return handled;
             };
             return slider;
         }},
        {QStringLiteral("SoundInputPopupMenu"),
         [](Window1 *w, QWidget *page) -> QWidget * {
             auto *popup = new QComboBox(page);
             // The popup is still empty here. Adding the first item to an empty combo box moves
             // its index from -1 to 0, so filling it later runs this handler unless signals are
             // blocked.
             connect(popup, &QComboBox::currentIndexChanged, w,
                     bound("Window1.SoundInputPopupMenu_Change", popup,
                           [w, popup] { w->SoundInputPopupMenu_Change(popup); }));
             hovered(w, popup, "Window1.SoundInputPopupMenu_MouseEnter",
                     &Window1::SoundInputPopupMenu_MouseEnter, "Window1.SoundInputPopupMenu_MouseExit",
                     &Window1::SoundInputPopupMenu_MouseExit);
             return popup;
         }},
        {QStringLiteral("PopupMenuChannel"),
         [](Window1 *w, QWidget *page) -> QWidget * {
             auto *popup = new QComboBox(page);
             // Filled before the connection, because the first item changes the current index and
             // would run the Change handler. Row 0 is Left and row 1 is Right; loading a decoder
             // configuration selects rows by these numbers.
             popup->addItems({QStringLiteral("Left"), QStringLiteral("Right")});
             popup->setCurrentIndex(0);
             connect(popup, &QComboBox::currentIndexChanged, w,
                     bound("Window1.PopupMenuChannel_Change", popup,
                           [w, popup] { w->PopupMenuChannel_Change(popup); }));
             return popup;
         }},
        {QStringLiteral("TextFieldFrequency"),
         [](Window1 *w, QWidget *page) -> QWidget * {
             auto *field = new QLineEdit(page);
             blackOnWhite(field);
             // `textChanged` also follows a `setText` from code, so loading a decoder
             // configuration runs this handler just as typing does.
             connect(field, &QLineEdit::textChanged, w,
                     bound("Window1.TextFieldFrequency_TextChange", field,
                           [w, field] { w->TextFieldFrequency_TextChange(field); }));
             return field;
         }},
        {QStringLiteral("TextAreaDecode"),
         [](Window1 *w, QWidget *page) -> QWidget * {
             auto *area = new DecodeTextArea(page);
             blackOnWhite(area);
             // Each pane passes itself along, so one set of window methods serves the text areas
             // of all decoder pages.
             area->setHandlers(
                 [w, area](const QString &key) {
                     noteEvent("Window1.TextAreaDecode_KeyDown", area);
                     return w->TextAreaDecode_KeyDown(area, key);
                 },
                 [w, area](QMenu *base, int x, int y) {
                     noteEvent("Window1.TextAreaDecode_ConstructContextualMenu", area);
                     return w->TextAreaDecode_ConstructContextualMenu(area, base, x, y);
                 },
                 [w, area](QAction *item) {
                     noteEvent("Window1.TextAreaDecode_ContextualMenuAction", area);
                     return w->TextAreaDecode_ContextualMenuAction(area, item);
                 });
             return area;
         }},
    };
    return factories;
}

// Builds the control on page "1" whatever its index; members for other pages are moved afterwards
// with `moveToPage`. The index is taken as given, so callers must pass the next free one, as
// `newMember` does.
QWidget *Window1::createArrayMember(const QString &name, int64_t index)
{
    const Design &design = designOf(name);
    const auto factory = memberFactories().constFind(name);
    if (factory == memberFactories().cend())
        throw NilObjectException(QStringLiteral("There is no control array %1").arg(name));
    QWidget *made = (*factory)(this, TabPanel1->page(0));
    // Stored explicitly as `qlonglong`, because `int64_t` is a different built-in type on some
    // platforms and the property should have one type everywhere.
    made->setProperty("Index", QVariant::fromValue<qlonglong>(index));
    made->setProperty("TabIndex", design.tabIndex);
    place(made, design.rect, design.edges);
    registerControl(name, made);
    return made;
}

// The new index is the number of members already held: with only member 0 present, it is 1. An
// unknown name gives 0 here and is then refused by `createArrayMember`.
QWidget *Window1::newMember(const QString &name)
{
    return createArrayMember(name, arrays.value(name).size());
}

void Window1::moveToPage(QWidget *control, int pageIndex)
{
    QWidget *page = TabPanel1->page(pageIndex);
    if (!control || !page)
        throw NilObjectException(QStringLiteral("No control or page to move it to"));
    // `setParent` hides a widget and resets its position, so both are read beforehand. `isHidden`
    // is used rather than `isVisible` because a control on a page not in front is invisible
    // without being hidden, and would otherwise stay hidden for good.
    const bool hidden = control->isHidden();
    const QRect geometry = control->geometry();
    control->setParent(page);
    control->setGeometry(geometry);
    // Keeps a deliberately hidden control, such as `CheckBoxSuppress`, hidden on its new page.
    control->setVisible(!hidden);
}

// Only ever adds pages. Going from 1 to 3 decoders inserts page 1 with the caption "2" and page 2
// with the caption "3", and "Combined" moves from index 1 to index 3.
void Window1::SetNumberOfDecoders(int64_t n)
{
    // Done before the count is examined, so the existing panes get their tab interval even when no
    // page is added.
    SetUnlimitedTab(TextAreaDecode(0));
    SetUnlimitedTab(combinedTextArea);
    // Page "1" exists from the design, so a window not yet opened counts one
    // decoder here. Pages are never taken away, and no more decoders exist
    // than the per-decoder slots hold.
    const int64_t existing = std::max<int64_t>(numberDecoders, 1);
    n = std::min<int64_t>(n, DecoderSlotBound);
    // Zero and negative counts end here too, leaving at least one decoder.
    if (n <= existing) {
        if (numberDecoders < 1)
            numberDecoders = 1;
        return;
    }
    for (int64_t j = existing; j < n; ++j) {
        TabPanel1->insertPage(static_cast<int>(j));
        TabPanel1->setCaption(static_cast<int>(j), QString::number(j + 1));
        for (const QString &name : decoderPageControlNames()) {
            QWidget *made = newMember(name);
            // "Combined" is last, so the page just inserted is second from the end. For j = 1 the
            // panel holds 3 pages, and 3 - 2 = 1.
            moveToPage(made, TabPanel1->PanelCount() - 2);
            if (auto *area = qobject_cast<DecodeTextArea *>(made))
                SetUnlimitedTab(area);
        }
        // Waits until the page has all its controls, since only direct children of the page are
        // ordered.
        applyTabOrder(TabPanel1->page(static_cast<int>(j)));
    }
    // Raised only after the new pages are complete, so loops up to `numberDecoders` do not reach a
    // half-built page.
    numberDecoders = n;
    for (int64_t j = 0; j < n; ++j)
        if (DecodeTextArea *pane = TextAreaDecode(j))
            pane->setMaxLines(static_cast<int>(DecoderPanesLines / n));
}

void Window1::SetUnlimitedTab(DecodeTextArea *area)
{
    if (!area)
        throw NilObjectException(QStringLiteral("No text area for the tab interval"));
    // The interval is in points, like the text's own size.
    const qreal interval = DefaultTabInterval * area->logicalDpiX() / 72.0;
    QTextDocument *document = area->document();
    QTextOption option = document->defaultTextOption();
    // Explicit stops take precedence over the distance, so the list is emptied for the even
    // interval to apply from the start of a line.
    option.setTabs({});
    option.setTabStopDistance(interval);
    document->setDefaultTextOption(option);
    // Fixed tab stops that text already carries would override the interval.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Blocks without stops of their own already follow the document's option and are left
        // untouched.
        if (block.blockFormat().tabPositions().isEmpty())
            continue;
        QTextCursor cursor(block);
        // A copy of the block's whole format, because `setBlockFormat` replaces everything;
        // alignment, margins and the rest survive and only the tab stops go.
        QTextBlockFormat format = block.blockFormat();
        format.setTabPositions({});
        cursor.setBlockFormat(format);
    }
}
