/*
 * libvantreldsp: sound capture and 2G ALE decoding (MIL-STD-188-141 2G).
 *
 * The application resolves every function below by name at each call, so
 * the names, the C linkage and the argument widths are the contract.
 * Decoder indexes are 0-based (0..24). Every getter writes its whole block
 * on every call (zeros when there is nothing to report). The only buffers
 * the library keeps are the display buffers handed to SetAleAudioDisplayBuf;
 * every other pointer is used during the call only.
 *
 * Threads: every function may be called from the GUI thread and returns
 * within milliseconds (DecodeAleAudio takes the time of one pass over the
 * samples it copies). Each decoder has its own worker thread, started with
 * its first recording; the workers lock internally. A call with a decoder
 * index outside 0..24, a null buffer or a negative count does nothing and
 * leaves a line in the log.
 *
 * Text lines: each line is 18 bytes followed by CR (13):
 *   bytes 1-12  time, Unix seconds with tenths, always starting with a digit
 *               ("1704164645.5"); for a recording: start + sample offset / rate
 *   byte  13    code: 0-7 the word's preamble (DATA THRU TO TWAS FROM TIS CMD
 *               REP), 8 tick, 9 end of a recording
 *   bytes 14-16 the word's three 7-bit characters (blanks for 8 and 9)
 *   bytes 17-18 quality: non-unanimous votes of the 2/3 vote, 00..48; 48 when
 *               the voted word held more errors than the Golay code corrects
 *               and only the soft decision recovered it
 * A word is stamped with the start of its triple-redundant transmission.
 * Words holding byte 13 are never passed on (they are logged and counted by
 * GetNumberOfLostPackets). A decoder's lines come in the order of the audio
 * they stand for, except that a word may come before the ticks of the last
 * 4 seconds of audio before it. A tick comes for every second of audio: live
 * times follow the clock, so where it was set (or samples were lost) the
 * ticks' times jump with the words', back or forward, one tick a second.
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

/* Starts the library for `decoders` decoders. The 1024-byte buffer is neither
 * read nor kept. Decoders work whether or not this was called. */
VANTRELDSP_API void CreateAleBackgroundThread(void *buffer1024, int64_t decoders);
/* Registers decoder `dec`'s 50,000-byte display buffer, kept for the run and
 * cleared here. While the decoder plays, bytes 0..999 hold the demodulator
 * trace, oldest column left: one column per integration step, 40 + 30 * tone
 * (tone 0..7, 750..2500 Hz) where one tone clearly stands out, a low level up
 * to 30 for noise, 0 for silence. The other bytes stay 0. */
VANTRELDSP_API void SetAleAudioDisplayBuf(void *buffer50000, int32_t dec);
/* Decoder parameters, shared by every decoder, taking effect at once:
 * - skipAfterDecode: samples (at 8 kHz) after a decoded word during which the
 *   decoder follows that transmission's word phase (words 392 ms apart): a
 *   word at that phase is taken at a lower detection threshold and preferred
 *   to an overlapping one at another phase; each word read starts it anew.
 *   Large values hold a fading transmission through missed words, small ones
 *   return sooner to treating every phase alike.
 * - integrationStep: samples (at 8 kHz) integrated into one column of the
 *   demodulator trace; 1000 columns span 1000 steps (30: 3.75 s).
 * - clear: 1 resets every decoder's detection state (word phase, pending
 *   candidates, filters); recordings and their timelines go on.
 * - minimumSignal: the least power of a word's tones, in squared 16-bit
 *   units (a tone of amplitude A has A*A/2); weaker words are dropped.
 * - filterNonAlphaNumeric: 1 drops words whose characters fall outside the
 *   standard's sets: Basic 38 (A-Z 0-9 @ ?) for TO, THRU, TIS, TWAS, FROM;
 *   Expanded 64 (0x20-0x5F) for DATA and REP; CMD words always pass.
 * - maximumBer: words whose quality number is above it are dropped (0-48). */
VANTRELDSP_API void SetAleSettings(int32_t skipAfterDecode, int32_t integrationStep, int32_t clear,
                                   int64_t minimumSignal, int32_t filterNonAlphaNumeric, int32_t maximumBer);

/* Sound devices (PortAudio, ALSA host API), listed once per run in a fixed
 * order; none on a machine without sound. A listing that a device keeps
 * waiting (its source does not answer) is given up after 10 s: the run then
 * has no devices, and the log and decoder 0's input notices say so. Calls
 * that need the list wait for it that long at most; other calls never wait
 * for it. GetSoundDeviceInfo writes six little-endian 32-bit fields (id,
 * input channels, output channels, input position, output position,
 * variable gain) and a NUL-terminated UTF-8 name
 * of at most 1023 bytes; an unknown device gives zeroed blocks. A device is
 * started by its input position (its rank among the devices with input
 * channels); every decoder on a device shares one stream, each on its own
 * channel (0 left, 1 right, others read as 0). Live input feeds the same
 * demodulator as recordings; a recording handed to the decoder takes
 * precedence while it plays. Live input goes on once the recording is
 * decoded; its lines until the recording is reported gone follow the
 * recording's end line (after an abort they come at once). Start and stop
 * are safe in any order.
 * SetInputGain takes a row of the application's device popup: the input
 * devices in the order of vantreldsp_devices.h; other rows are ignored.
 * GetAcarsInputVolume: peak absolute sample after gain over about the last
 * 250 ms, 0..32767. */
VANTRELDSP_API int64_t BuildSoundDeviceList(void);
/* 1 when the sound devices answered their listing (whether any were found),
 * 0 when the listing was given up: the run has no devices, and a device
 * chosen before is no less there for that. Lists them first if need be. */
VANTRELDSP_API int64_t SoundDevicesAnswered(void);
VANTRELDSP_API void GetSoundDeviceInfo(int64_t device, void *info1024, char *name1024);
VANTRELDSP_API void StopAleSoundInput(int64_t dec);
VANTRELDSP_API void StartAleSoundInput(int64_t device, int64_t dec, int64_t channel);
VANTRELDSP_API void SetInputGain(int64_t devicePopupRow, double gain);
VANTRELDSP_API int64_t GetAcarsInputVolume(int64_t dec);
/* The oldest notice about decoder dec's sound input not yet taken: a text
 * for the user when the device cannot be opened, stops (unplugged, failed,
 * silent for 5 s), is still out for a new reason, or works again (the
 * library opens it again until it does). Copied NUL-terminated UTF-8, cut at
 * a character boundary to fit `size`, and removed. Returns the bytes copied
 * without the NUL; 0 when there is none; -1 for an invalid decoder, a null
 * buffer or a size below 1. The newest 32 are kept. */
VANTRELDSP_API int64_t GetAleInputNotice(int64_t dec, char *buffer, int64_t size);

/* Copies whole lines (18 bytes + CR), never more than `max` bytes, and removes
 * what it copied. Returns the bytes copied. */
VANTRELDSP_API int64_t ReadAcarsDecodeText(void *buffer, int64_t max, int64_t dec);
/* Playback status. While a recording plays: 0, A[0..3] = its size in samples
 * as handed over, B[0..3] = max(1, samples consumed), little-endian. Idle: 0
 * and zeroed blocks. Invalid decoder or null block: -1. A recording is
 * reported playing by every call from the return of DecodeAleAudio until its
 * last sample is processed and at least one call has reported it; its end
 * line becomes readable only after a call that no longer reports it. */
VANTRELDSP_API int64_t GetAleStatus(int64_t dec, void *blockA32, void *blockB32);
/* 120 little-endian 32-bit bins of 25 Hz (bin k: 25k..25(k+1) Hz) of about
 * the last 250 ms of input, 6 units per dB of amplitude (16-bit units) above
 * 1; zeros when idle. */
VANTRELDSP_API void GetAleToneData(int64_t dec, void *toneData480);

/* Words that could not be passed on (holding byte 13), since the start. */
VANTRELDSP_API int64_t GetNumberOfLostPackets(void);
/* Parity suppression: 1 drops words whose voted halves needed more than the
 * Golay code corrects (those of quality 48); 0, the start value, keeps them.
 * Good packets: words passed on; bad: words that passed detection but were
 * dropped by a check (quality, characters, minimum signal, parity). */
VANTRELDSP_API void SetAcarsParity(int32_t suppress, int64_t dec);
VANTRELDSP_API int64_t GetAcarsGoodPackets(int32_t dec);
VANTRELDSP_API int64_t GetAcarsBadPackets(int32_t dec);
VANTRELDSP_API void ResetAcarsGoodBadPackets(int32_t dec);

/* Recordings: 16-bit mono samples, copied (converted to 8 kHz) during the
 * call, decoded on the decoder's worker faster than real time. A recording
 * handed to a busy decoder waits in its queue. Each recording ends with one
 * end line (code 9) at start + samples / rate, after all its words; ticks
 * (code 8) come at least once per second of its timeline. Rates from 8 to
 * 192 kHz; others from 1 kHz to 768 kHz are decoded with a log line. A
 * recording that cannot be decoded (another rate, no memory) is logged, is
 * reported playing like any other and ends with its end line at its start,
 * with no words. Start times beyond 9999999999 are taken as 9999999999, with
 * a log line. An abort discards the current and the queued recordings: no end
 * line follows. */
VANTRELDSP_API void AbortAleRecordingDecode(int64_t dec);
VANTRELDSP_API void DecodeAleAudio(int64_t samples, const int16_t *data, int64_t rate, int64_t dec,
                                   uint64_t startUnixSeconds);

/* Stops every worker and discards every queue; later calls start anew. */
VANTRELDSP_API void QuitAleStuff(void);
/* What was logged since the last call, NUL-terminated UTF-8, whole lines each
 * ending in "\n". The backlog is bounded to about 1 MB, oldest lines first out. */
VANTRELDSP_API void get_syslog_text(char *buffer1100000);

#ifdef __cplusplus
}
#endif

#endif
