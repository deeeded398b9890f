/*
 * Loads the decoding library on first use and forwards each wrapper's arguments to the exported
 * function of the same name. A wrapper states the C signature and calls lookup, which goes through
 * resolve: that opens the library if no earlier call has, then finds the symbol. The handle is the
 * state the calls share, and a mutex guards its opening. Failure to load or to find a function
 * leaves as FunctionNotFound before any argument is handed over. The wrappers neither copy nor
 * check the buffers they pass on.
 */
#include "dsp/DspLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

QString DspLibrary::defaultPath()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty())
        return QDir::cleanPath(exeDir + QStringLiteral("/../lib/libvantreldsp.so"));
    // Qt has no name for a folder whose name is no UTF-8 (made in another
    // locale), and gives none: the installation's folder is then reached
    // through a descriptor of its own, kept for the run.
    static const QString throughDescriptor = [] {
        // This runs once, on the first call that finds no folder name, and the static keeps its
        // result. Working on raw bytes avoids the conversion to QString that such a name does not
        // survive.
        char exe[PATH_MAX];
        // readlink adds no terminating 0 and returns the length, so the string below is built from
        // n bytes.
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return QString();
        std::string top(exe, size_t(n)); // .../bin/vantrel-ale
        // Each pass cuts the last path component: /opt/v/bin/vantrel-ale becomes /opt/v/bin, then
        // /opt/v. When rfind finds no slash it returns the largest size_t, and min then leaves the
        // text as it is. A program in /bin ends with an empty text, which stands for the root
        // below.
        for (int up = 0; up < 2; ++up)
            top.resize(std::min(top.size(), top.rfind('/')));
        // The descriptor must stay open, because the path returned leads through its number.
        // O_PATH suffices for reaching files below the folder, and O_CLOEXEC keeps the descriptor
        // out of programs this process executes.
        const int fd = ::open(top.empty() ? "/" : top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return fd < 0 ? QString() : QStringLiteral("/proc/self/fd/%1/lib/libvantreldsp.so").arg(fd);
    }();
    return throughDescriptor.isEmpty() ? QDir::cleanPath(exeDir + QStringLiteral("/../lib/libvantreldsp.so"))
                                       : throughDescriptor;
}

// Nothing is opened here, so a wrong path shows only at the first call of a library function.
DspLibrary::DspLibrary(QString path) : libraryPath(std::move(path)) {}

DspLibrary::~DspLibrary()
{
    // The library's threads may still touch its code during process exit;
    // it stays mapped until the process ends.
}

void *DspLibrary::resolve(const char *name)
{
    {
        // The lock makes threads that arrive together open the library once. It is released before
        // the symbol lookup, which can read handle without it because handle does not change once
        // set.
        std::lock_guard lock(openMutex);
        if (!handle) {
            // An absolute path only: the search path and the current folder are never used.
            if (!QDir::isAbsolutePath(libraryPath))
                throw FunctionNotFound(QString::fromUtf8(name), libraryPath);
            // RTLD_NOW makes unresolved function references fail here instead of in the middle of
            // a later call; RTLD_LOCAL keeps the library's symbols from serving libraries loaded
            // afterwards. After a failure handle is still null, so the next call tries again.
            handle = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                // dlerror clears its message when read, so it is called once and the result kept.
                const char *why = dlerror();
                throw FunctionNotFound(QString::fromUtf8(name), libraryPath,
                                       QStringLiteral("the decoding library could not be loaded: %1")
                                           .arg(why ? QString::fromLocal8Bit(why) : libraryPath));
            }
        }
    }
    void *fn = dlsym(handle, name);
    if (!fn)
        throw FunctionNotFound(QString::fromUtf8(name), libraryPath);
    return fn;
}

void DspLibrary::CreateAleBackgroundThread(void *buffer1024, int64_t decoders)
{
    // The function type written here is not checked against the library: dlsym yields a bare
    // address, so parameter widths and order must match the exported function exactly. The same
    // holds for every wrapper below.
    lookup<void (*)(void *, int64_t)>("CreateAleBackgroundThread")(buffer1024, decoders);
}

void DspLibrary::SetAleAudioDisplayBuf(void *buffer50000, int32_t dec)
{
    // The decoder number is 32 bits wide here and in the packet counter calls, but 64 bits in the
    // others; the widths are part of each signature.
    lookup<void (*)(void *, int32_t)>("SetAleAudioDisplayBuf")(buffer50000, dec);
}

void DspLibrary::SetAleSettings(int32_t skipAfterDecode, int32_t integrationStep, int32_t clear,
                                int64_t minimumSignal, bool filter, int32_t maximumBer)
{
    // The library's signature takes the filter flag as a 32-bit integer, so the bool is turned
    // into 1 or 0 explicitly.
    lookup<void (*)(int32_t, int32_t, int32_t, int64_t, int32_t, int32_t)>("SetAleSettings")(
        skipAfterDecode, integrationStep, clear, minimumSignal, filter ? 1 : 0, maximumBer);
}

int64_t DspLibrary::BuildSoundDeviceList()
{
    return lookup<int64_t (*)()>("BuildSoundDeviceList")();
}

int64_t DspLibrary::SoundDevicesAnswered()
{
    return lookup<int64_t (*)()>("SoundDevicesAnswered")();
}

void DspLibrary::GetSoundDeviceInfo(int64_t device, void *info1024, char *name1024)
{
    // No sizes are passed, so the caller's buffers must have the room that the parameter names
    // give.
    lookup<void (*)(int64_t, void *, char *)>("GetSoundDeviceInfo")(device, info1024, name1024);
}

void DspLibrary::StopAleSoundInput(int64_t dec)
{
    lookup<void (*)(int64_t)>("StopAleSoundInput")(dec);
}

void DspLibrary::StartAleSoundInput(int64_t device, int64_t dec, int64_t channel)
{
    lookup<void (*)(int64_t, int64_t, int64_t)>("StartAleSoundInput")(device, dec, channel);
}

void DspLibrary::SetInputGain(int64_t devicePopupRow, double gain)
{
    lookup<void (*)(int64_t, double)>("SetInputGain")(devicePopupRow, gain);
}

int64_t DspLibrary::GetAcarsInputVolume(int64_t dec)
{
    return lookup<int64_t (*)(int64_t)>("GetAcarsInputVolume")(dec);
}

int64_t DspLibrary::GetAleInputNotice(int64_t dec, char *buffer, int64_t size)
{
    return lookup<int64_t (*)(int64_t, char *, int64_t)>("GetAleInputNotice")(dec, buffer, size);
}

int64_t DspLibrary::ReadAcarsDecodeText(void *buffer, int64_t max, int64_t dec)
{
    return lookup<int64_t (*)(void *, int64_t, int64_t)>("ReadAcarsDecodeText")(buffer, max, dec);
}

int64_t DspLibrary::GetAleStatus(int64_t dec, void *blockA32, void *blockB32)
{
    return lookup<int64_t (*)(int64_t, void *, void *)>("GetAleStatus")(dec, blockA32, blockB32);
}

void DspLibrary::GetAleToneData(int64_t dec, void *toneData480)
{
    lookup<void (*)(int64_t, void *)>("GetAleToneData")(dec, toneData480);
}

int64_t DspLibrary::GetNumberOfLostPackets()
{
    return lookup<int64_t (*)()>("GetNumberOfLostPackets")();
}

void DspLibrary::SetAcarsParity(int32_t suppress, int64_t dec)
{
    lookup<void (*)(int32_t, int64_t)>("SetAcarsParity")(suppress, dec);
}

int64_t DspLibrary::GetAcarsGoodPackets(int32_t dec)
{
    return lookup<int64_t (*)(int32_t)>("GetAcarsGoodPackets")(dec);
}

int64_t DspLibrary::GetAcarsBadPackets(int32_t dec)
{
    return lookup<int64_t (*)(int32_t)>("GetAcarsBadPackets")(dec);
}

void DspLibrary::ResetAcarsGoodBadPackets(int32_t dec)
{
    lookup<void (*)(int32_t)>("ResetAcarsGoodBadPackets")(dec);
}

void DspLibrary::AbortAleRecordingDecode(int64_t dec)
{
    lookup<void (*)(int64_t)>("AbortAleRecordingDecode")(dec);
}

void DspLibrary::DecodeAleAudio(int64_t samples, const int16_t *data, int64_t rate, int64_t dec,
                                uint64_t startUnixSeconds)
{
    lookup<void (*)(int64_t, const int16_t *, int64_t, int64_t, uint64_t)>("DecodeAleAudio")(
        samples, data, rate, dec, startUnixSeconds);
}

void DspLibrary::QuitAleStuff()
{
    // Like any other call, this opens the library if nothing has yet. It leaves the handle in
    // place, so functions can still be looked up afterwards.
    lookup<void (*)()>("QuitAleStuff")();
}

void DspLibrary::get_syslog_text(char *buffer1100000)
{
    // The buffer's size is not passed: it must hold the 1,100,000 bytes of SyslogTextBufferSize.
    lookup<void (*)(char *)>("get_syslog_text")(buffer1100000);
}
