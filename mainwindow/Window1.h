#pragma once

// The main window: one tab page per decoder and the page "Combined", the
// per-decoder control arrays, the timers and the IPC socket, and the runtime
// state that the subsystems share from one event to the next.
//
// One class, several source files: the layout lives in mainwindow/, and each
// subsystem keeps its methods and handlers in its own folder
// (dsp/Window1_dsp.cpp, messages/Window1_messages.cpp,
// recordings/Window1_recordings.cpp, callsigns/Window1_callsigns.cpp,
// mainwindow/Window1_sound.cpp, mainwindow/Window1_shell.cpp).

#include "app/ExceptionGuard.h"
#include "app/PendingRecordings.h"
#include "app/SettingsModel.h"
#include "callsigns/CallsignFolderLister.h"
#include "mainwindow/Anchor.h"
#include "mainwindow/Controls.h"
#include "mainwindow/IpcSocket.h"
#include "mainwindow/SoundDeviceClass.h"
#include "messages/DecodeLog.h"
#include "recordings/FolderWatchRunner.h"
#include "recordings/IpcRequest.h"
#include "recordings/RecordingCheckRunner.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRgb>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AleParserClass;
class DecodeTextProcessor;
class PartHandOver;

// A part the library has taken and not yet played to its end line. The
// library plays a decoder's parts in the order it took them.
struct PartInLibrary {
    int64_t decoder = 0;
    uint64_t request = 0; // RequestedRecording::number; 0: a queued recording's
    QString path;
};

struct PartJob;
struct PartOutcome;
class QAction;
class QCheckBox;
class QComboBox;
class QFile;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSlider;
class QTimer;

// Highest decoder slot of the per-decoder objects (25 slots, 0..24).
constexpr int DecoderSlotBound = 24;
// The decoders' panes together keep at most this many lines: three decoders
// keep a full pane each, and a window of many decoders gives each fewer, so
// that days of traffic on all of them take a few hundred MB, not gigabytes.
constexpr int DecoderPanesLines = 3 * DecodeTextArea::MaxLines;
constexpr int DecodeTextBufferSize = 50000;
constexpr int DemodDisplayBufferSize = 50000;
// Tabs in a decode pane advance to the next multiple of this many points.
constexpr double DefaultTabInterval = 56.0;

// A fixed-size zero-filled byte buffer whose address native code may keep for
// as long as the buffer lives: it never moves or resizes.
class MemoryBlock {
public:
    explicit MemoryBlock(size_t size) : bytes(size, 0) {}
    uint8_t *data() { return bytes.data(); }
    const uint8_t *data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }

private:
    std::vector<uint8_t> bytes;
};

class Window1 : public QMainWindow {
    Q_OBJECT
public:
    Window1();
    ~Window1() override;

    // ---- Runtime state (initial values are those of a window not yet opened)

    std::vector<SoundDeviceClass> soundDevices;
    QList<int64_t> soundInputDeviceIDs;
    std::unique_ptr<MemoryBlock> textBuf;
    std::array<std::unique_ptr<MemoryBlock>, DecoderSlotBound + 1> audioMB;
    // The threads that reach the decode logs' files.
    DecodeLogRunner decodeLogs;
    // The open decode log; null while no log is open.
    std::unique_ptr<DecodeLogStream> outputLoggingStream;
    int64_t numberDecoders = 0;
    QList<int64_t> soundInputDevSorted;
    QList<int64_t> soundOutputDeviceIDs;
    QList<int64_t> soundOutputDevSorted;
    // The per-decoder message memory has the slots of the per-decoder settings.
    SlotArray<int64_t> lastMsgType{};
    SlotArray<QString> lastMsg{};
    SlotArray<double> lastMsgTimestamp{};
    // One for every request taken and not answered yet, oldest first: a
    // peer may send its next request before the reply to the one before.
    // Forgotten when the peer leaves.
    QList<OwedIpcReply> ipcRepliesOwed;
    bool needToConnectIpc = false;
    // Set once the quit has finished the hand-overs: the library is stopping.
    bool recordingsClosed = false;
    // Told in decoder 1's pane that this copy cannot listen (another program
    // holds the IPC socket, its removed file cannot be made again, there is
    // no runtime folder or no room for the socket's path): said once, not at
    // every retry, and again once this copy listens.
    bool ipcListenRefusalShown = false;
    // shared_ptr: the parser class belongs to the message path and need not
    // be complete where the window is destroyed.
    std::array<std::shared_ptr<AleParserClass>, DecoderSlotBound + 1> aleParsers;
    // The recording queue, absolute paths; entry 0 is decoded next.
    QStringList fileDecodeFiles;
    int64_t stillDecodingState = 0;
    bool didSetOurPositionFromSaved = false;
    SlotArray<QString> lastParseResult{};
    sound::ColourTable colorTable;
    int64_t decodeFilePosition = 0;
    uint64_t decodeFileBytesToRead = 0;
    double processingFileStartTime = 0;
    QString filePartString;
    SlotArray<int64_t> numbersOfWordsRx{};
    // Watching a folder for new recordings: whether it is on, the names seen,
    // the file being watched. It reaches the file system on its own thread.
    FolderWatchRunner folderWatcher;
    QString fileToDeleteWhenDoneProcessing;
    // How that file stood when its last part was read: the name may lead to
    // another file by the time the library has played the part.
    std::optional<FileIdentity> fileToDeleteAsDecoded;
    // The file the queued recording decoded in parts was checked in at its
    // first part; its later parts are read from it alone.
    std::optional<FileIdentity> queuedRecordingFile;
    // The queued recording whose part was started last; it is being decoded
    // while the handshake is not idle.
    QString queuedRecordingDecoding;
    // Recordings found new in a watched folder and not yet decoded when the
    // program last quit: taken as new when watching their folder starts.
    QStringList carriedOverNew;
    // The decoder the latest recording part went to; -1 before the first.
    int64_t recordingPartDecoder = -1;
    // The decoder of the part the handshake waits for, from its start on.
    int64_t handshakeDecoder = -1;
    // Oldest first. An abort tells from them what each decoder it stops
    // discards.
    QList<PartInLibrary> partsInLibrary;
    // Parts on their way to the library (read and converted off the GUI thread).
    std::shared_ptr<PartHandOver> partHandOver;
    // The header check before each part, off the GUI thread too.
    RecordingCheckRunner recordingChecks;
    // Deletes a decoded recording on the watcher's thread: 0 when it is gone,
    // or the system's error number.
    std::function<int(const QString &path)> deleteRecordingFile;
    // Bytes the IPC peer has sent since its last complete request.
    int64_t ipcBytesSinceRequest = 0;
    // Recordings requested over the IPC socket with parts still to be
    // started (their later parts, or every part of one waiting its turn), in
    // the order asked; their parts go before the queue's.
    QList<RequestedRecording> requestedRecordings;
    uint64_t recordingsRequested = 0;

    // ---- Single controls

    QTimer *Timer1 = nullptr;
    TabPanel *TabPanel1 = nullptr;
    DecodeTextArea *combinedTextArea = nullptr;
    QLabel *CheckingForNewFilesLabel = nullptr;
    IpcSocket *IPCSocket1 = nullptr;
    QTimer *Timer2 = nullptr;
    QTimer *CheckForNewFileTimer = nullptr;
    QTimer *TimerCheckStoredWords = nullptr;

    // ---- Control arrays: member `index` belongs to decoder index `index`.
    // An index without a member throws NilObjectException.

    QCheckBox *CheckBoxGraph(int64_t index) const;
    Canvas *CanvasDemod(int64_t index) const;
    QLabel *LabelStatus(int64_t index) const;
    QLabel *LabelSoundInput(int64_t index) const;
    QProgressBar *VolumeProgressBar(int64_t index) const;
    QLabel *LabelGain(int64_t index) const;
    QLabel *LabelVolume(int64_t index) const;
    QSlider *InputGainSlider(int64_t index) const;
    QComboBox *SoundInputPopupMenu(int64_t index) const;
    DecodeTextArea *TextAreaDecode(int64_t index) const;
    QComboBox *PopupMenuChannel(int64_t index) const;
    QLabel *LabelFrequency(int64_t index) const;
    QLineEdit *TextFieldFrequency(int64_t index) const;
    QLabel *Label1(int64_t index) const;
    Canvas *CanvasSpectrum(int64_t index) const;
    ToneCanvasClass *CanvasTones(int64_t index) const;
    QCheckBox *CheckBoxSuppress(int64_t index) const;

    // The control registry: a control by name (single controls: index 0 is
    // not used, pass -1) and an array's members in index order.
    QObject *control(const QString &name, int64_t index = -1) const;
    QList<QWidget *> controlArray(const QString &name) const;
    // The index of an array member (-1 for a single control).
    static int64_t controlIndex(const QObject *control);
    // The 17 decoder-page controls in the order a page is cloned.
    static const QStringList &decoderPageControlNames();

    // Told of every control event before its handler runs: the handler's
    // name and the control's index. For tests and diagnostics.
    static inline std::function<void(const char *handler, int64_t index)> eventObserver;

    // Makes a further member of an array control: the design values of
    // member 0, then the same handlers, registered under the next index. It
    // lies on page 0 until the caller moves it (moveToPage).
    QWidget *newMember(const QString &name);
    void moveToPage(QWidget *control, int page);

    // Moves or resizes a control in window coordinates; its locked edges
    // keep the new distances from then on.
    void setControlGeometry(QWidget *control, const QRect &rect);
    // The control's rectangle in the 890 x 496 design, and its locked edges.
    QRect designGeometry(const QWidget *control) const;
    anchor::Edges lockedEdges(const QWidget *control) const;

    // ---- Menu items of the menu bar, looked up by name at every call

    QAction *menuItem(const QString &name) const;
    QMenu *menu(const QString &name) const;
    QAction *FileStartLogging() const { return menuItem(QStringLiteral("FileStartLogging")); }
    QAction *FileStopLogging() const { return menuItem(QStringLiteral("FileStopLogging")); }
    QAction *FileMonitorFileDirectory() const { return menuItem(QStringLiteral("FileMonitorFileDirectory")); }
    QAction *CallsignsSelectAll() const { return menuItem(QStringLiteral("CallsignsSelectAll")); }
    QMenu *CallsignsMenu() const { return menu(QStringLiteral("CallsignsMenu")); }
    QMenu *EditSetTextFont() const { return menu(QStringLiteral("EditSetTextFont")); }
    QMenu *EditSetTextSize() const { return menu(QStringLiteral("EditSetTextSize")); }

    // ---- Window events

    // Raised once, right after the window and its controls exist (dsp/).
    void Event_Open();
    // Brings the enabled state of menu items up to date (shell).
    void Event_EnableMenuItems();
    // Never refuses the close.
    bool Event_CancelClose(bool appQuitting);
    void Event_Resized();
    void Event_Moved();

    // ---- Menu handlers: true when the item was handled

    Q_INVOKABLE bool _EditClearDecodes_Action();
    Q_INVOKABLE bool _EditCopyDecodeText_Action();
    Q_INVOKABLE bool _FileStartLogging_Action();
    Q_INVOKABLE bool _FileStopLogging_Action();
    Q_INVOKABLE bool _EditSetBackgroundColor_Action();
    Q_INVOKABLE bool _EditSetTextColor_Action();
    Q_INVOKABLE bool _FileDecodeAudioFile_Action();
    Q_INVOKABLE bool _EditIPCListen_Action();
    Q_INVOKABLE bool _FileOpenDecoderConfgiuration_Action();
    Q_INVOKABLE bool _FileSaveDecoderConfiguration_Action();
    Q_INVOKABLE bool _EditClearAllDecodes_Action();
    Q_INVOKABLE bool _EditSettings_Action();
    Q_INVOKABLE bool _FileSaveSettings_Action();
    Q_INVOKABLE bool _FileAbortRecordingDecoding_Action();
    Q_INVOKABLE bool _EditSetGraphColor_Action();
    Q_INVOKABLE bool _EditSetGraphBackgroundColor_Action();
    Q_INVOKABLE bool _CallsignsSelectAll_Action();
    Q_INVOKABLE bool _CallsignsRescanFiles_Action();
    Q_INVOKABLE bool _FileAbortDecodingAllFiles_Action();
    Q_INVOKABLE bool _FileSetDirectoryToMonitorForNewFiles_Action();
    Q_INVOKABLE bool _FileMonitorFileDirectory_Action();
    Q_INVOKABLE bool _CallsignsSetCallsignsDirectory_Action();

    // ---- Control handlers: each receives the control that raised the event

    void CheckBoxGraph_Action(QCheckBox *box);
    void CanvasDemod_Paint(Canvas *canvas, QPainter &g, const QRegion &areas);
    void VolumeProgressBar_MouseEnter(QProgressBar *bar);
    void VolumeProgressBar_MouseExit(QProgressBar *bar);
    void InputGainSlider_ValueChanged(QSlider *slider);
    // deltaY counts wheel notches, positive when scrolling up.
    bool InputGainSlider_MouseWheel(QSlider *slider, int x, int y, int deltaX, int deltaY);
    void InputGainSlider_MouseEnter(QSlider *slider);
    void InputGainSlider_MouseExit(QSlider *slider);
    void SoundInputPopupMenu_Change(QComboBox *popup);
    void SoundInputPopupMenu_MouseEnter(QComboBox *popup);
    void SoundInputPopupMenu_MouseExit(QComboBox *popup);
    bool TextAreaDecode_KeyDown(DecodeTextArea *area, const QString &key);
    bool TextAreaDecode_ContextualMenuAction(DecodeTextArea *area, QAction *item);
    bool TextAreaDecode_ConstructContextualMenu(DecodeTextArea *area, QMenu *base, int x, int y);
    void PopupMenuChannel_Change(QComboBox *popup);
    void TextFieldFrequency_TextChange(QLineEdit *field);
    bool combinedTextArea_KeyDown(DecodeTextArea *area, const QString &key);
    bool combinedTextArea_ContextualMenuAction(DecodeTextArea *area, QAction *item);
    bool combinedTextArea_ConstructContextualMenu(DecodeTextArea *area, QMenu *base, int x, int y);
    void CanvasSpectrum_Paint(Canvas *canvas, QPainter &g, const QRegion &areas);
    void CanvasTones_Paint(ToneCanvasClass *canvas, QPainter &g, const QRegion &areas);
    void CheckBoxSuppress_Action(QCheckBox *box);
    void Timer1_Action(QTimer *timer);
    void IPCSocket1_DataAvailable(IpcSocket *socket);
    void IPCSocket1_Connected(IpcSocket *socket);
    void IPCSocket1_Error(IpcSocket *socket, const QString &error);
    void Timer2_Action(QTimer *timer);
    void CheckForNewFileTimer_Action(QTimer *timer);
    // Runs every 500 ms for the whole run and has nothing to do on a tick.
    void TimerCheckStoredWords_Action(QTimer *) {}

    // ---- Decoder pages (mainwindow/)

    // Adds pages "numberDecoders + 1" .. "n" before "Combined", each with a
    // clone of the 17 decoder-page controls; never removes one.
    void SetNumberOfDecoders(int64_t n);
    // No fixed tab stops, tabs every DefaultTabInterval points, for the
    // pane's present text and whatever is appended later.
    void SetUnlimitedTab(DecodeTextArea *area);
    // Fills the Edit menu's font and size submenus (once).
    void FillFontAndSizeMenus();

    // ---- DSP library bridge (dsp/)

    void UpdateDecoder(int64_t dec);
    // Reads decoder `dec`'s text from the library and passes it down the message path.
    void ReadDecoderText(int64_t dec);
    // Once the library has stopped, at quit: what the decoders said since the
    // last poll, and the calls they still held, reach the panes and the log.
    void TakeLastDecodedText();
    void UpdateDecoderStatus(int64_t dec);
    // Passes CheckBoxSuppress(dec)'s state to the library.
    void SetParity(int64_t dec);
    void ResetGoodBadPackets(int64_t dec);
    void UpdateGoodBadPackets(int64_t dec);

    // ---- ALE message path (messages/)

    // One text line from the library for decoder `dec`.
    void ProcessDecodeText(const QString &line, int64_t dec);
    // Puts out every call a decoder still holds, as an end of transmission now would.
    void EndHeldCalls();
    // Runs `use` on decoder `dec`'s message path.
    void withMessagePath(int64_t dec, const std::function<void(DecodeTextProcessor &)> &use);
    // Opens the automatic log file when automatic logging is on.
    void OpenAutoLoggingFile();

    // ---- Sound input and graphs (mainwindow/Window1_sound.cpp)

    void MakeColorTable();
    void GetSoundDevices();
    // Stops decoder dec's input, remembers the chosen device and starts it
    // again on the chosen channel.
    void SetSoundInputDevice(int64_t dec);
    // gain 0.0 .. 1.0
    void SetInputGainLevel(double gain, int64_t dec);

    // ---- Recordings, folder watcher and IPC requests (recordings/)

    void DecodeNextAudioFile();
    // Where the queue goes on once the check of its head is back.
    void QueueHeadChecked(int64_t decoder, const RecordingCheck &check);
    // Decodes what a peer asked for on the selected decoder, and owes it a reply.
    void TakeIpcRequest(const IpcRequest &request);
    // Answers every request that decoder `dec` took: it has played them all.
    void SendDecodeDoneIpcMessage(int64_t dec);
    // Asks for the snapshot; watching is on once it is taken.
    void BuildInitialCheckFilesArray();
    // What the queue and the watched folder hold that is not yet decoded,
    // to be taken up at the next start: the recording being decoded first.
    // The watched folder is listed once more, waiting for it until `deadline`.
    PendingRecordings RecordingsNotYetDecoded(QDeadlineTimer deadline = QDeadlineTimer(0));
    // Takes up what earlier runs left, and says so in decoder 1's pane (with
    // `problems`, why a list could not be read). It comes once the lists are
    // read, when this run may have queued recordings already.
    void TakeUpRecordingsNotYetDecoded(const PendingRecordings &pending, const QStringList &problems);
    // The watcher was handed `handed` (carriedOverNew as it was then) and
    // did not take `left`: those it took leave carriedOverNew.
    void keepCarriedOverLeft(const QStringList &handed, const QStringList &left);
    // A recording the watcher handed over, with what opening it found.
    void AddFoundWaveFile(const QString &path, const std::optional<RecordingProblem> &problem);
    // The part decoder: `position` and `bytes` choose the part, `startTime` is
    // on the 1904 scale (0: none given). Position and bytes 0 ask for a whole
    // recording (an IPC request) on the selected decoder: its first part
    // starts at once and its later parts, an hour each, before anything
    // queued. Reading, converting and handing over happen on a worker; the
    // handshake is 1 (starting) meanwhile. The recording's header is checked
    // on a worker first; a recording that cannot be decoded is said so in a
    // pane then. False when no decoder is selected for a whole recording.
    // A whole recording may bring the frequency its request gave.
    bool DecodeAudioFile(const QString &path, int64_t unused, double startTime, uint64_t position,
                         uint64_t bytes, const std::optional<QString> &frequency = std::nullopt);
    // Whether a part for decoder `dec` is still on its way to the library.
    bool RecordingPartStarting(int64_t dec) const;
    // Whether a recording requested on decoder `dec` has parts still to start.
    bool RequestedPartsToCome(int64_t dec) const;
    // Waits for a part on its way to the library; none starts afterwards,
    // and the IPC socket takes no more requests.
    void FinishRecordingHandOvers();
    // The outcome of a part on its way to the library, on the GUI thread.
    void RecordingPartHandedOver(const PartJob &job, const PartOutcome &outcome);
    // Close, set the path, listen.
    // With `sayRefusal`, a socket that cannot be listened on is said in
    // decoder 1's pane (once, until listening works); without, the caller says it.
    void ListenOnIpcSocket(bool sayRefusal = true);
    uint64_t GetStartTimestampAndMode(const QString &name, QString &frequencyAndMode, bool &success);
    int64_t GetMonthNumber(const QString &text);

    // ---- Callsign directory (callsigns/)

    // Lists the callsign folder's files in the Callsigns menu and loads the
    // one remembered as the default, once the folder has been listed on a
    // worker.
    void BuildCallsignsMenu();
    // The listing is back: the menu is built from it.
    void CallsignsMenuListed(const CallsignFolderListing &listing);
    CallsignFolderLister callsignFolderLister;
    // Start-up loads every file of the menu once the folder is listed.
    bool loadAllCallsignsWhenListed = false;
    // Loads every file the Callsigns menu lists into one table.
    void LoadAllCallsigns();
    // Loads one callsign file in place of the table's contents.
    void ReadFromCallsignsFile(const QString &path);
    // Callsign files are being read; each table is put in place when read.
    bool callsignsLoading() const;
    class CallsignLoader &callsignFileLoader();
    class CallsignLoader *callsignLoader = nullptr;

    // ---- Shell: fonts, colours, geometry, configurations (mainwindow/Window1_shell.cpp)

    void SetFontsAndStuff();
    void SetOurPositionFromSaved();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Placement {
        QRect design;
        anchor::Edges edges = 0;
    };

    // The window's own set-up: menu bar, then its design.
    void Layout();
    // Creates the 25 controls in their order.
    void _CreateControls0();
    // Creates one member of an array control with its design values and
    // handlers; shared by member 0 and every clone.
    QWidget *createArrayMember(const QString &name, int64_t index);
    // Each array control's factory, by name: it makes the control on `page`.
    using MemberFactory = QWidget *(*)(Window1 *window, QWidget *page);
    static const QHash<QString, MemberFactory> &memberFactories();
    void registerControl(const QString &name, QObject *control);
    void place(QWidget *control, const QRect &design, anchor::Edges edges);
    void applyAnchors();
    template <typename T> T *member(const char *name, int64_t index) const;
    static void noteEvent(const char *where, const QObject *control)
    {
        if (eventObserver)
            eventObserver(where, controlIndex(control));
    }
    // A handler without arguments, bound for connect(): noted, then guarded.
    template <typename F> static auto bound(const char *where, const QObject *control, F f)
    {
        return guarded(where, [where, control, f = std::move(f)] {
            noteEvent(where, control);
            f();
        });
    }

    QHash<QString, QList<QWidget *>> arrays;
    QHash<QString, QObject *> singles;
    QHash<const QWidget *, Placement> placements;
    bool opened = false;
};
