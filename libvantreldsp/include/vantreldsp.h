/*
 * libvantreldsp: sound capture and 2G ALE decoding.
 *
 * The application resolves every function below by name at each call, so
 * the names, the C linkage and the argument widths are the contract.
 * Decoder indexes are 0-based (0..24). Every getter writes its whole block
 * on every call (zeros when there is nothing to report). The only buffers
 * the library keeps are the display buffers handed to SetAleAudioDisplayBuf;
 * every other pointer is used during the call only.
 */
#ifndef VANTRELDSP_H
#define VANTRELDSP_H

#include <stdint.h>

#if defined(_WIN32)
#define VANTRELDSP_API __declspec(dllexport)
#else
#define VANTRELDSP_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes of the buffers that cross the boundary. */
#define VANTRELDSP_BACKGROUND_BUFFER_SIZE 1024
#define VANTRELDSP_DISPLAY_BUFFER_SIZE 50000
#define VANTRELDSP_DEVICE_INFO_SIZE 1024
#define VANTRELDSP_DEVICE_NAME_SIZE 1024
#define VANTRELDSP_STATUS_BLOCK_SIZE 32
#define VANTRELDSP_TONE_DATA_SIZE 480
#define VANTRELDSP_TONE_BINS 120
#define VANTRELDSP_SYSLOG_BUFFER_SIZE 1100000
#define VANTRELDSP_MAX_DECODERS 25

/* Start the library's background worker for `decoders` decoders. */
VANTRELDSP_API void CreateAleBackgroundThread(void *buffer1024, int64_t decoders);
/* Register decoder `dec`'s 50,000-byte display buffer (kept for the run). */
VANTRELDSP_API void SetAleAudioDisplayBuf(void *buffer50000, int32_t dec);
/* Decoder parameters, shared by every decoder. clear = 1 resets all state. */
VANTRELDSP_API void SetAleSettings(int32_t skipAfterDecode, int32_t integrationStep,
                                   int32_t clear, int64_t minimumSignal,
                                   int32_t filterNonAlphaNumeric, int32_t maximumBer);

/* Sound devices. */
VANTRELDSP_API int64_t BuildSoundDeviceList(void);
VANTRELDSP_API void GetSoundDeviceInfo(int64_t device, void *info1024, char *name1024);
VANTRELDSP_API void StopAleSoundInput(int64_t dec);
VANTRELDSP_API void StartAleSoundInput(int64_t device, int64_t dec, int64_t channel);
VANTRELDSP_API void SetInputGain(int64_t devicePopupRow, double gain);
VANTRELDSP_API int64_t GetAcarsInputVolume(int64_t dec);

/* Decoded text: whole 18-byte lines, each followed by CR. Returns bytes copied. */
VANTRELDSP_API int64_t ReadAcarsDecodeText(void *buffer, int64_t max, int64_t dec);
/* Playback status: >= 0 with A[0..3] = total, B[0..3] = progress; < 0 nothing. */
VANTRELDSP_API int64_t GetAleStatus(int64_t dec, void *blockA32, void *blockB32);
/* 120 little-endian 32-bit tone bins of 25 Hz each. */
VANTRELDSP_API void GetAleToneData(int64_t dec, void *toneData480);

VANTRELDSP_API int64_t GetNumberOfLostPackets(void);
VANTRELDSP_API void SetAcarsParity(int32_t suppress, int64_t dec);
VANTRELDSP_API int64_t GetAcarsGoodPackets(int32_t dec);
VANTRELDSP_API int64_t GetAcarsBadPackets(int32_t dec);
VANTRELDSP_API void ResetAcarsGoodBadPackets(int32_t dec);

/* Recordings: 16-bit mono samples, copied during the call. */
VANTRELDSP_API void AbortAleRecordingDecode(int64_t dec);
VANTRELDSP_API void DecodeAleAudio(int64_t samples, const int16_t *data, int64_t rate,
                                   int64_t dec, uint64_t startUnixSeconds);

VANTRELDSP_API void QuitAleStuff(void);
/* What was logged since the last call, NUL-terminated UTF-8, whole lines. */
VANTRELDSP_API void get_syslog_text(char *buffer1100000);

#ifdef __cplusplus
}
#endif

#endif
