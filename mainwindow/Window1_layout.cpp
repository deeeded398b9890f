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
    const char *name;
    QRect rect;
    Edges edges;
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

const Design &designOf(const QString &name)
{
    for (const Design &d : decoderPage)
        if (name == QLatin1String(d.name))
            return d;
    throw NilObjectException(QStringLiteral("There is no control array %1").arg(name));
}

const QRect combinedTextAreaRect{20, 38, 850, 438};
const QRect checkingLabelRect{20, 473, 850, 20};

void designTextArea(DecodeTextArea *area)
{
    QPalette palette = area->palette();
    palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    area->setPalette(palette);
}

void designLabel(QLabel *label, const char *text)
{
    label->setText(QString::fromUtf8(text));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(false);
}

// The keyboard focus moves through a page's controls in the order of their
// design tab indexes.
void applyTabOrder(QWidget *page)
{
    QList<QWidget *> controls;
    for (QWidget *child : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->property("TabIndex").isValid() && child->focusPolicy() & Qt::TabFocus)
            controls << child;
    std::stable_sort(controls.begin(), controls.end(), [](const QWidget *a, const QWidget *b) {
        return a->property("TabIndex").toInt() < b->property("TabIndex").toInt();
    });
    for (int i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

} // namespace

const QStringList &Window1::decoderPageControlNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Design &d : decoderPage)
            list << QString::fromLatin1(d.name);
        return list;
    }();
    return names;
}

void Window1::Layout()
{
    setMenuBar(MainMenuBar::instance().createMenuBar(this));
    setWindowTitle(QStringLiteral("Vantrel ALE"));
    // A title bar with minimize and zoom buttons and no close button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setMaximumSize(32000, 32000);
}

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
    TabPanel1->insertPage(0, QStringLiteral("1"));
    TabPanel1->insertPage(1, QStringLiteral("Combined"));
    TabPanel1->setValue(0);
    TabPanel1->setMinimumSize(890, 350);
    TabPanel1->resize(DesignSize);
    TabPanel1->installEventFilter(this);
    setCentralWidget(TabPanel1);
    resize(DesignSize.width(), DesignSize.height() + menuBar()->sizeHint().height());

    // Member 0 of each array, in the window's creation order.
    for (const char *name :
         {"CheckBoxGraph", "CanvasDemod", "LabelStatus", "LabelSoundInput", "VolumeProgressBar", "LabelGain",
          "LabelVolume", "InputGainSlider", "SoundInputPopupMenu", "TextAreaDecode", "PopupMenuChannel",
          "LabelFrequency", "TextFieldFrequency", "Label1"})
        createArrayMember(QString::fromLatin1(name), 0);

    combinedTextArea = new DecodeTextArea(TabPanel1->page(1));
    registerControl(QStringLiteral("combinedTextArea"), combinedTextArea);
    designTextArea(combinedTextArea);
    place(combinedTextArea, combinedTextAreaRect, AllEdges);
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

    for (const char *name : {"CanvasSpectrum", "CanvasTones", "CheckBoxSuppress"})
        createArrayMember(QString::fromLatin1(name), 0);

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
                noteEvent("Window1.IPCSocket1_Error", IPCSocket1);
                IPCSocket1_Error(IPCSocket1, error);
            }));

    Timer2 = new QTimer(this);
    registerControl(QStringLiteral("Timer2"), Timer2);
    Timer2->setInterval(5000);
    connect(Timer2, &QTimer::timeout, this,
            bound("Window1.Timer2_Action", Timer2, [this] { Timer2_Action(Timer2); }));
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

    applyTabOrder(TabPanel1->page(0));
}

QWidget *Window1::createArrayMember(const QString &name, int64_t index)
{
    const Design &design = designOf(name);
    QWidget *page = TabPanel1->page(0);
    QWidget *made = nullptr;

    // Design values first, handlers after them: creating a control runs none.
    if (name == QLatin1String("LabelSoundInput") || name == QLatin1String("LabelVolume") ||
        name == QLatin1String("LabelGain") || name == QLatin1String("LabelFrequency") ||
        name == QLatin1String("Label1") || name == QLatin1String("LabelStatus")) {
        static const QHash<QString, const char *> texts = {
            {QStringLiteral("LabelSoundInput"), "Sound Input:"},
            {QStringLiteral("LabelVolume"), "Volume:"},
            {QStringLiteral("LabelGain"), "Gain:"},
            {QStringLiteral("LabelFrequency"), "Frequency:"},
            {QStringLiteral("Label1"), "kHz"},
            {QStringLiteral("LabelStatus"), "-"}};
        auto *label = new QLabel(page);
        designLabel(label, texts.value(name));
        made = label;
    } else if (name == QLatin1String("CheckBoxGraph") || name == QLatin1String("CheckBoxSuppress")) {
        const bool graph = name == QLatin1String("CheckBoxGraph");
        auto *box =
            new QCheckBox(graph ? QStringLiteral("Graph") : QStringLiteral("Suppress Parity Errors"), page);
        box->setChecked(false);
        // The parity box is never shown: only the stored setting decides its state.
        box->setVisible(graph);
        if (graph)
            connect(box, &QCheckBox::toggled, this,
                    bound("Window1.CheckBoxGraph_Action", box, [this, box] { CheckBoxGraph_Action(box); }));
        else
            connect(
                box, &QCheckBox::toggled, this,
                bound("Window1.CheckBoxSuppress_Action", box, [this, box] { CheckBoxSuppress_Action(box); }));
        made = box;
    } else if (name == QLatin1String("CanvasDemod") || name == QLatin1String("CanvasSpectrum")) {
        auto *canvas = new Canvas(page);
        if (name == QLatin1String("CanvasDemod"))
            canvas->setPaintHandler([this, canvas](QPainter &g, const QRegion &areas) {
                noteEvent("Window1.CanvasDemod_Paint", canvas);
                CanvasDemod_Paint(canvas, g, areas);
            });
        else
            canvas->setPaintHandler([this, canvas](QPainter &g, const QRegion &areas) {
                noteEvent("Window1.CanvasSpectrum_Paint", canvas);
                CanvasSpectrum_Paint(canvas, g, areas);
            });
        made = canvas;
    } else if (name == QLatin1String("CanvasTones")) {
        auto *canvas = new ToneCanvasClass(page);
        canvas->setPaintHandler([this, canvas](QPainter &g, const QRegion &areas) {
            noteEvent("Window1.CanvasTones_Paint", canvas);
            CanvasTones_Paint(canvas, g, areas);
        });
        made = canvas;
    } else if (name == QLatin1String("VolumeProgressBar")) {
        auto *bar = new QProgressBar(page);
        bar->setRange(0, 32767);
        bar->setValue(50);
        bar->setTextVisible(false);
        auto *hover = new HoverWheelFilter(bar);
        hover->onEnter = bound("Window1.VolumeProgressBar_MouseEnter", bar,
                               [this, bar] { VolumeProgressBar_MouseEnter(bar); });
        hover->onExit = bound("Window1.VolumeProgressBar_MouseExit", bar,
                              [this, bar] { VolumeProgressBar_MouseExit(bar); });
        bar->installEventFilter(hover);
        made = bar;
    } else if (name == QLatin1String("InputGainSlider")) {
        auto *slider = new QSlider(Qt::Horizontal, page);
        slider->setRange(0, 100);
        slider->setValue(100);
        slider->setSingleStep(1);
        slider->setPageStep(20);
        slider->setTracking(true);
        slider->setTickPosition(QSlider::NoTicks);
        connect(slider, &QSlider::valueChanged, this,
                bound("Window1.InputGainSlider_ValueChanged", slider,
                      [this, slider] { InputGainSlider_ValueChanged(slider); }));
        auto *hover = new HoverWheelFilter(slider);
        hover->onWheel = [this, slider](int x, int y, int dx, int dy) {
            bool handled = false;
            noteEvent("Window1.InputGainSlider_MouseWheel", slider);
            guard::call("Window1.InputGainSlider_MouseWheel",
                        [&] { handled = InputGainSlider_MouseWheel(slider, x, y, dx, dy); });
            return handled;
        };
        hover->onEnter = bound("Window1.InputGainSlider_MouseEnter", slider,
                               [this, slider] { InputGainSlider_MouseEnter(slider); });
        hover->onExit = bound("Window1.InputGainSlider_MouseExit", slider,
                              [this, slider] { InputGainSlider_MouseExit(slider); });
        slider->installEventFilter(hover);
        made = slider;
    } else if (name == QLatin1String("SoundInputPopupMenu")) {
        auto *popup = new QComboBox(page);
        connect(popup, &QComboBox::currentIndexChanged, this,
                bound("Window1.SoundInputPopupMenu_Change", popup,
                      [this, popup] { SoundInputPopupMenu_Change(popup); }));
        auto *hover = new HoverWheelFilter(popup);
        hover->onEnter = bound("Window1.SoundInputPopupMenu_MouseEnter", popup,
                               [this, popup] { SoundInputPopupMenu_MouseEnter(popup); });
        hover->onExit = bound("Window1.SoundInputPopupMenu_MouseExit", popup,
                              [this, popup] { SoundInputPopupMenu_MouseExit(popup); });
        popup->installEventFilter(hover);
        made = popup;
    } else if (name == QLatin1String("PopupMenuChannel")) {
        auto *popup = new QComboBox(page);
        popup->addItems({QStringLiteral("Left"), QStringLiteral("Right")});
        popup->setCurrentIndex(0);
        connect(popup, &QComboBox::currentIndexChanged, this,
                bound("Window1.PopupMenuChannel_Change", popup,
                      [this, popup] { PopupMenuChannel_Change(popup); }));
        made = popup;
    } else if (name == QLatin1String("TextFieldFrequency")) {
        auto *field = new QLineEdit(page);
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
        palette.setColor(QPalette::Text, QColor(0, 0, 0));
        field->setPalette(palette);
        connect(field, &QLineEdit::textChanged, this,
                bound("Window1.TextFieldFrequency_TextChange", field,
                      [this, field] { TextFieldFrequency_TextChange(field); }));
        made = field;
    } else if (name == QLatin1String("TextAreaDecode")) {
        auto *area = new DecodeTextArea(page);
        designTextArea(area);
        area->setHandlers(
            [this, area](const QString &key) {
                noteEvent("Window1.TextAreaDecode_KeyDown", area);
                return TextAreaDecode_KeyDown(area, key);
            },
            [this, area](QMenu *base, int x, int y) {
                noteEvent("Window1.TextAreaDecode_ConstructContextualMenu", area);
                return TextAreaDecode_ConstructContextualMenu(area, base, x, y);
            },
            [this, area](QAction *item) {
                noteEvent("Window1.TextAreaDecode_ContextualMenuAction", area);
                return TextAreaDecode_ContextualMenuAction(area, item);
            });
        made = area;
    }
    if (!made)
        throw NilObjectException(QStringLiteral("There is no control array %1").arg(name));

    made->setProperty("Index", QVariant::fromValue<qlonglong>(index));
    made->setProperty("TabIndex", design.tabIndex);
    place(made, design.rect, design.edges);
    registerControl(name, made);
    return made;
}

QWidget *Window1::newMember(const QString &name)
{
    return createArrayMember(name, arrays.value(name).size());
}

void Window1::moveToPage(QWidget *control, int pageIndex)
{
    QWidget *page = TabPanel1->page(pageIndex);
    if (!control || !page)
        throw NilObjectException(QStringLiteral("No control or page to move it to"));
    const bool hidden = control->isHidden();
    const QRect geometry = control->geometry();
    control->setParent(page);
    control->setGeometry(geometry);
    control->setVisible(!hidden);
}

void Window1::SetNumberOfDecoders(int64_t n)
{
    SetUnlimitedTab(TextAreaDecode(0));
    SetUnlimitedTab(combinedTextArea);
    // Page "1" exists from the design, so a window not yet opened counts one
    // decoder here. Pages are never taken away, and no more decoders exist
    // than the per-decoder slots hold.
    const int64_t existing = std::max<int64_t>(numberDecoders, 1);
    n = std::min<int64_t>(n, DecoderSlotBound);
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
            moveToPage(made, TabPanel1->PanelCount() - 2);
            if (auto *area = qobject_cast<DecodeTextArea *>(made))
                SetUnlimitedTab(area);
        }
        applyTabOrder(TabPanel1->page(static_cast<int>(j)));
    }
    numberDecoders = n;
}

void Window1::SetUnlimitedTab(DecodeTextArea *area)
{
    if (!area)
        throw NilObjectException(QStringLiteral("No text area for the tab interval"));
    // The interval is in points, like the text's own size.
    const qreal interval = DefaultTabInterval * area->logicalDpiX() / 72.0;
    QTextDocument *document = area->document();
    QTextOption option = document->defaultTextOption();
    option.setTabs({});
    option.setTabStopDistance(interval);
    document->setDefaultTextOption(option);
    // Fixed tab stops that text already carries would override the interval.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().tabPositions().isEmpty())
            continue;
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setTabPositions({});
        cursor.setBlockFormat(format);
    }
}
