// A library that decodes nothing: no devices, every decoder idle, no text.
// Every getter fills its whole block with zeros.
#include "vantreldsp.h"

#include <cstring>

extern "C" {

// Each function answers at once from constants, with no state, thread or lock behind it, so the
// calls may come in any order. Recordings and sound inputs handed over are dropped, and no end
// line ever follows them.
void CreateAleBackgroundThread(void *, int64_t) {}
void SetAleAudioDisplayBuf(void *, int32_t) {}
void SetAleSettings(int32_t, int32_t, int32_t, int64_t, int32_t, int32_t) {}
int64_t BuildSoundDeviceList(void) { return 0; }
void GetSoundDeviceInfo(int64_t, void *info, char *name)
{
    if (info)
        std::memset(info, 0, VANTRELDSP_DEVICE_INFO_SIZE);
    if (name)
        std::memset(name, 0, VANTRELDSP_DEVICE_NAME_SIZE);
}
void StopAleSoundInput(int64_t) {}
void StartAleSoundInput(int64_t, int64_t, int64_t) {}
void SetInputGain(int64_t, double) {}
int64_t GetAcarsInputVolume(int64_t) { return 0; }
int64_t ReadAcarsDecodeText(void *, int64_t, int64_t) { return 0; }
// The blocks are cleared even when the index is refused: decoder 0 gets zeros and 0, decoder -1
// gets zeros and -1.
int64_t GetAleStatus(int64_t dec, void *a, void *b)
{
    if (a)
        std::memset(a, 0, VANTRELDSP_STATUS_BLOCK_SIZE);
    if (b)
        std::memset(b, 0, VANTRELDSP_STATUS_BLOCK_SIZE);
    return dec >= 0 && dec < VANTRELDSP_MAX_DECODERS ? 0 : -1;
}
void GetAleToneData(int64_t, void *tones)
{
    if (tones)
        std::memset(tones, 0, VANTRELDSP_TONE_DATA_SIZE);
}
int64_t GetNumberOfLostPackets(void) { return 0; }
void SetAcarsParity(int32_t, int64_t) {}
int64_t GetAcarsGoodPackets(int32_t) { return 0; }
int64_t GetAcarsBadPackets(int32_t) { return 0; }
void ResetAcarsGoodBadPackets(int32_t) {}
void AbortAleRecordingDecode(int64_t) {}
void DecodeAleAudio(int64_t, const int16_t *, int64_t, int64_t, uint64_t) {}
void QuitAleStuff(void) {}
// One NUL is enough for an empty C string; the rest of the caller's buffer keeps what it held.
void get_syslog_text(char *buffer)
{
    if (buffer)
        buffer[0] = '\0';
}
}
