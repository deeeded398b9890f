// The main window's side of the decoding library: start-up, the 250 ms poll,
// decoder status and parity.

#include "mainwindow/Window1.h"

#include "app/App.h"
#include "dsp/DecoderPoll.h"
#include "dsp/SyslogWindow.h"
#include "messages/AleParserClass.h"
#include "messages/DspTextLine.h"
#include "recordings/RecordingFile.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <array>

void Window1::Event_Open()
{
    DspLibrary &dsp = app().dsp();

    MakeColorTable();

    numberDecoders = 1;
    if (!app().prefsEnable24Decoders && app().prefsNumDecoders > MaxDecodersStandard)
        app().prefsNumDecoders = MaxDecodersStandard;
    SetNumberOfDecoders(app().prefsNumDecoders);

    // Each buffer is in place before the library learns its address.
    for (int64_t j = 0; j <= std::min<int64_t>(numberDecoders - 1, DecoderSlotBound); ++j) {
        audioMB[j] = std::make_unique<MemoryBlock>(DemodDisplayBufferSize);
        dsp.SetAleAudioDisplayBuf(audioMB[j]->data(), static_cast<int32_t>(j));
    }

    for (auto &parser : aleParsers) {
        parser = std::make_shared<AleParserClass>();
        parser->Init_variables();
    }

    // Here and below, a value set on a control runs its change handler; a
    // failure there (a library function that cannot be found) ends the
    // start-up at that step, as a failure of the start-up's own calls does.
    guard::passOn([this] { GetSoundDevices(); });

    if (!textBuf || textBuf->size() == 0)
        textBuf = std::make_unique<MemoryBlock>(DecodeTextBufferSize);

    show();

    {
        std::array<uint8_t, BackgroundThreadBufferSize> backgroundBuffer{};
        dsp.CreateAleBackgroundThread(backgroundBuffer.data(), numberDecoders);
    }

    app().AleSettings(app().prefsSkipAfterDecode, app().prefsIntegrationStep, 0, app().prefsMinimumSignal,
                      app().prefsFilterNonAlphaNumeric, app().prefsMaxiumumBer);

    // The change handlers of the controls apply the restored values.
    for (int64_t j = 0; j < numberDecoders; ++j) {
        guard::passOn([this, j] { CheckBoxGraph(j)->setChecked(app().prefsGraphing[j] == 1); });
        // Setting a box to the state it already has runs no handler, and a
        // stored "off" must still hide the trace area.
        CheckBoxGraph_Action(CheckBoxGraph(j));
        guard::passOn([this, j] { CheckBoxSuppress(j)->setChecked(app().prefsSuppressBad[j] == 1); });
        guard::passOn([this, j] { TextFieldFrequency(j)->setText(app().prefsFrequency[j]); });
    }

    Timer1->setSingleShot(false);
    Timer1->start();

    for (int64_t j = 0; j < numberDecoders; ++j) {
        QSlider *slider = InputGainSlider(j);
        guard::passOn([slider, j] { slider->setValue(static_cast<int>(app().prefsInputGain[j])); });
        SetInputGainLevel(static_cast<double>(slider->value()) / 100.0, j);
    }

    FillFontAndSizeMenus();
    SetFontsAndStuff();
    SetOurPositionFromSaved();

    if (app().prefsIpcAutoConnect)
        ListenOnIpcSocket();

    // Load All waits for the menu, which is built once the folder is listed.
    loadAllCallsignsWhenListed = true;
    BuildCallsignsMenu();
    if (app().prefsDefaultCallsignFile.compare(QLatin1String("Load All"), Qt::CaseInsensitive) == 0) {
        if (QMenu *menu = CallsignsMenu()) {
            for (int k = 0; k < menu->actions().size(); ++k)
                menu->actions().at(k)->setChecked(false);
        }
        if (QAction *all = CallsignsSelectAll())
            all->setChecked(true);
    }

    OpenAutoLoggingFile();
}

void Window1::Timer1_Action(QTimer *)
{
    app().dsp().GetNumberOfLostPackets();
    for (int64_t i = 0; i < numberDecoders; ++i)
        UpdateDecoder(i);
    setWindowTitle(pollWindowTitle(QDateTime::currentDateTimeUtc().time(), IPCSocket1->IsConnected()));
    if (stillDecodingState == 0 && (!fileDecodeFiles.isEmpty() || !requestedRecordings.isEmpty()))
        DecodeNextAudioFile();
}

void Window1::UpdateDecoder(int64_t dec)
{
    DspLibrary &dsp = app().dsp();
    UpdateDecoderStatus(dec);

    // Out of range, the bar would ignore the value and freeze.
    const int64_t level = dsp.GetAcarsInputVolume(dec);
    VolumeProgressBar(dec)->setValue(static_cast<int>(std::clamp<int64_t>(level, 0, VolumeLevelMax)));

    ReadDecoderText(dec);

    // What became of the decoder's sound input (a device unplugged, back
    // again) goes into its pane, not into the log.
    std::array<char, 1024> notice{};
    for (int i = 0;
         i < MaxInputNoticesPerPoll && dsp.GetAleInputNotice(dec, notice.data(), notice.size()) > 0; ++i)
        TextAreaDecode(dec)->appendLines({RecordingFile::visible(QString::fromUtf8(notice.data()))});

    CanvasDemod(dec)->update();
    CanvasSpectrum(dec)->update();
    CanvasTones(dec)->update();
}

void Window1::ReadDecoderText(int64_t dec)
{
    if (!textBuf || textBuf->size() == 0)
        textBuf = std::make_unique<MemoryBlock>(DecodeTextBufferSize);
    const int64_t n = app().dsp().ReadAcarsDecodeText(textBuf->data(), DecodeTextReadMax, dec);
    if (n > 0) {
        const auto pieces = splitDecodeText(reinterpret_cast<const char *>(textBuf->data()),
                                            static_cast<int64_t>(textBuf->size()), n);
        for (const QByteArray &piece : pieces)
            ProcessDecodeText(QString::fromLatin1(piece), dec); // one character per byte, NULs kept
    }
}

void Window1::TakeLastDecodedText()
{
    for (int64_t dec = 0; dec < numberDecoders; ++dec)
        ReadDecoderText(dec);
    EndHeldCalls();
}

void Window1::UpdateDecoderStatus(int64_t dec)
{
    // While a part is on its way to this decoder, the library may already
    // play it: its status waits until the handshake knows of the part.
    if (RecordingPartStarting(dec))
        return;
    std::array<uint8_t, AleStatusBlockSize> a{};
    std::array<uint8_t, AleStatusBlockSize> b{};
    const int64_t result = app().dsp().GetAleStatus(dec, a.data(), b.data());
    if (result < 0)
        return;
    const int32_t total = readStatusBlockValue(a.data());
    const int32_t progress = readStatusBlockValue(b.data());

    if (total > 0 && progress > 0) {
        const QString status = playbackStatusText(total, progress);
        LabelStatus(dec)->setText(status);
        if (stillDecodingState == 2) {
            stillDecodingState = 3;
            app().WriteToSyslogWindow(QStringLiteral("stillDecodingState=3 %1 %2 %3")
                                          .arg(static_cast<double>(int64_t(progress) * 100) / total)
                                          .arg(total)
                                          .arg(progress));
        }
        return;
    }

    LabelStatus(dec)->setText(QString());
    // Only the decoder that plays the recording may finish it: another idle
    // decoder would delete a file whose last part is still being decoded.
    const bool playsPendingRecording = recordingPartDecoder < 0 || recordingPartDecoder == dec;
    if (playsPendingRecording && app().prefsDeleteWaveFile && !fileToDeleteWhenDoneProcessing.isEmpty()) {
        // The recording may be on a share that stopped answering: deleted on
        // the watcher's thread, and said in the pane only if it stays.
        const QString path = fileToDeleteWhenDoneProcessing;
        folderWatcher.deleteDecoded(
            path,
            [remove = deleteRecordingFile, decoded = fileToDeleteAsDecoded](const QString &p) {
                return RecordingFile::removeIfAsDecoded(p, decoded, remove);
            },
            [this, path](int error) {
                guard::call("Window1.RecordingDeleted", [&] {
                    TextAreaDecode(0)->appendLines(
                        error == RecordingFile::ChangedSinceDecoded
                            ? QStringList{RecordingFile::keptLine(path)}
                            : RecordingFile::problemLines(QStringLiteral("Could not delete ") +
                                                              RecordingFile::visible(path),
                                                          RecordingFile::systemProblem(error)));
                });
            });
    }
    if (playsPendingRecording) {
        fileToDeleteWhenDoneProcessing.clear();
        fileToDeleteAsDecoded.reset();
    }
    // Between the parts of a requested recording its decoder is idle too:
    // the reply waits for the last. The library plays what a decoder is
    // handed in turn, so once it is idle every request it took is done.
    const bool owed = std::any_of(ipcRepliesOwed.cbegin(), ipcRepliesOwed.cend(),
                                  [dec](const OwedIpcReply &r) { return r.decoder == dec; });
    if (owed && !RequestedPartsToCome(dec))
        SendDecodeDoneIpcMessage(dec);
}

void Window1::CheckBoxSuppress_Action(QCheckBox *box)
{
    const int64_t i = controlIndex(box);
    SetParity(i);
    app().prefsSuppressBad[i] = box->isChecked() ? 1 : 0;
}

void Window1::SetParity(int64_t dec)
{
    app().dsp().SetAcarsParity(CheckBoxSuppress(dec)->isChecked() ? 1 : 0, dec);
}

void Window1::ResetGoodBadPackets(int64_t dec)
{
    app().dsp().ResetAcarsGoodBadPackets(static_cast<int32_t>(dec));
}

void Window1::UpdateGoodBadPackets(int64_t dec)
{
    const int64_t good = app().dsp().GetAcarsGoodPackets(static_cast<int32_t>(dec));
    const int64_t bad = app().dsp().GetAcarsBadPackets(static_cast<int32_t>(dec));
    LabelStatus(dec)->setText(goodBadPacketsText(good, bad));
}
