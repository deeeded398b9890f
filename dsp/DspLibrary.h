/*
 * Presents the functions of a shared library, opened at run time, as ordinary methods of one
 * object. Each public call goes through the private lookup and resolve, so the program needs no
 * link-time dependency on the library and can start without it. Callers must be ready for
 * FunctionNotFound from any of the forwarding methods, the first call or a later one.
 */
#pragma once

// The bridge to the decoding library. Every call looks its function up by
// name anew, so a library without a function raises FunctionNotFound in the
// caller and nothing is passed. Only the library handle is kept.

#include "app/ExceptionGuard.h"

#include <QString>

#include <cstdint>
#include <mutex>

class DspLibrary {
public:
    // <folder of the executable>/../lib/libvantreldsp.so
    static QString defaultPath();

    explicit DspLibrary(QString path);
    ~DspLibrary();
    // The object holds a mutex and the one library handle, so it is passed by reference and not
    // copied.
    DspLibrary(const DspLibrary &) = delete;
    DspLibrary &operator=(const DspLibrary &) = delete;

    QString path() const { return libraryPath; }

    void CreateAleBackgroundThread(void *buffer1024, int64_t decoders);
    void SetAleAudioDisplayBuf(void *buffer50000, int32_t dec);
    void SetAleSettings(int32_t skipAfterDecode, int32_t integrationStep, int32_t clear,
                        int64_t minimumSignal, bool filter, int32_t maximumBer);
    int64_t BuildSoundDeviceList();
    int64_t SoundDevicesAnswered();
    void GetSoundDeviceInfo(int64_t device, void *info1024, char *name1024);
    void StopAleSoundInput(int64_t dec);
    void StartAleSoundInput(int64_t device, int64_t dec, int64_t channel);
    void SetInputGain(int64_t devicePopupRow, double gain);
    int64_t GetAcarsInputVolume(int64_t dec);
    int64_t GetAleInputNotice(int64_t dec, char *buffer, int64_t size);
    int64_t ReadAcarsDecodeText(void *buffer, int64_t max, int64_t dec);
    int64_t GetAleStatus(int64_t dec, void *blockA32, void *blockB32);
    void GetAleToneData(int64_t dec, void *toneData480);
    int64_t GetNumberOfLostPackets();
    void SetAcarsParity(int32_t suppress, int64_t dec);
    int64_t GetAcarsGoodPackets(int32_t dec);
    int64_t GetAcarsBadPackets(int32_t dec);
    void ResetAcarsGoodBadPackets(int32_t dec);
    void AbortAleRecordingDecode(int64_t dec);
    void DecodeAleAudio(int64_t samples, const int16_t *data, int64_t rate, int64_t dec,
                        uint64_t startUnixSeconds);
    void QuitAleStuff();
    void get_syslog_text(char *buffer1100000);

private:
    void *resolve(const char *name);
    // The cast takes Fn on trust, so a wrong signature compiles and misbehaves only when called.
    template <typename Fn> Fn lookup(const char *name) { return reinterpret_cast<Fn>(resolve(name)); }

    QString libraryPath;
    // Null until the first successful open, then unchanged for the object's life; the destructor
    // does not close it.
    void *handle = nullptr;
    // Held while handle is tested and set, not during the library calls themselves, so it does not
    // serialise them.
    std::mutex openMutex;
};
