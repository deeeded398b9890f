// Scripted decoding library for tests. Every call of the 21 functions is
// recorded as one line "Name arg arg ..."; results come from what the test
// set through the fake_* functions.
#include "vantreldsp.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Device {
    std::string name;
    int32_t inputs = 0;
    int32_t outputs = 0;
};

// One answer of GetAleStatus: result is the return value, while total and progress go to the start
// of its two blocks. A total of 0 counts as idle.
struct Status {
    int64_t result = 0;
    int32_t total = 0;
    int32_t progress = 0;
};

// Everything the script sets and the library functions report, guarded by the one mutex. The maps
// are keyed by decoder number, and a decoder without an entry gets the empty or zero answer.
struct State {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<Device> devices;
    bool devicesAnswered = true;
    std::map<int64_t, std::string> text;
    std::map<int64_t, std::vector<Status>> statuses; // consumed one per call; the last one stays
    std::map<int64_t, int64_t> volume;
    std::map<int64_t, std::deque<std::string>> notices;
    std::map<int64_t, std::vector<int32_t>> tones;
    std::map<int64_t, void *> displayBuffers;
    std::string syslog;
    std::vector<int16_t> lastAudio;
    // With `endLines`, the fake keeps the library's promise that every
    // recording handed over ends with an end line once the decoder is
    // reported idle; `unended` counts those handed over since the decoder's
    // last abort whose end line has not been given (by it or by a test).
    bool endLines = false;
    std::map<int64_t, int64_t> unended;
};

State &state()
{
    // Being a local static, it is created on first use, even when several threads arrive at once,
    // and is shared by every caller of the loaded library.
    static State s;
    return s;
}

// Joins the name and arguments with spaces, so record("SetAcarsParity", 1, 0) leaves
// "SetAcarsParity 1 0". It takes the lock itself and the mutex is not recursive, so a library
// function must call it before locking. Doubles keep the stream's default six significant digits.
template <typename... Args> void record(const char *name, Args... args)
{
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    std::lock_guard lock(state().mutex);
    state().calls.push_back(line.str());
}

void putLe32(unsigned char *p, int32_t v)
{
    // The shifts work on the unsigned value, so negative numbers come out in two's complement: 258
    // gives the bytes 2, 1, 0, 0 and -1 gives four times 255.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xff);
}

// Idle: what the decoder was handed has played, and its end lines follow.
// The caller holds the lock.
void giveEndLines(int64_t dec)
{
    if (!state().endLines)
        return;
    // The counter is a reference into the map, so counting down also settles the debt: two unended
    // recordings give two lines, and the next idle status adds none.
    for (int64_t &unended = state().unended[dec]; unended > 0; --unended)
        state().text[dec] += "1704164645.09   00\r";
}

} // namespace

extern "C" {

// ---- script control, for tests ----

VANTRELDSP_API void fake_reset()
{
    // The fields are cleared one by one because State holds a mutex and so cannot be assigned a
    // fresh value. A new field needs its own line here.
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.devices.clear();
    s.devicesAnswered = true;
    s.text.clear();
    s.statuses.clear();
    s.volume.clear();
    s.notices.clear();
    s.tones.clear();
    s.displayBuffers.clear();
    s.syslog.clear();
    s.lastAudio.clear();
    s.endLines = false;
    s.unended.clear();
}

// Whether an idle status gives the end lines of the recordings handed over.
VANTRELDSP_API void fake_give_end_lines(int32_t on)
{
    std::lock_guard lock(state().mutex);
    state().endLines = on != 0;
}

// Copies the recorded calls, one per line, into buffer; returns the length
// the whole text needs. Clears the record when `clear` is non-zero.
VANTRELDSP_API int64_t fake_calls(char *buffer, int64_t size, int32_t clear)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    std::string all;
    for (const auto &c : s.calls)
        all += c + "\n";
    if (buffer && size > 0) {
        // One byte is kept for the closing zero, so a short buffer gets a cut but terminated text.
        const size_t n = std::min<size_t>(all.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, all.data(), n);
        buffer[n] = '\0';
    }
    if (clear)
        s.calls.clear();
    // This is the full length even when the copy was cut or there was no buffer, which lets a
    // caller ask for the size first.
    return static_cast<int64_t>(all.size());
}

VANTRELDSP_API void fake_add_device(const char *name, int32_t inputs, int32_t outputs)
{
    std::lock_guard lock(state().mutex);
    // A null name becomes an empty one, since a std::string must not be built from null.
    state().devices.push_back({name ? name : "", inputs, outputs});
}

// The listing of the sound devices was given up (the run has none).
VANTRELDSP_API void fake_devices_did_not_answer()
{
    std::lock_guard lock(state().mutex);
    state().devicesAnswered = false;
}

VANTRELDSP_API void fake_push_text(int64_t dec, const char *bytes, int64_t n)
{
    std::lock_guard lock(state().mutex);
    const std::string pushed(bytes, static_cast<size_t>(n));
    state().text[dec] += pushed;
    // An end line a test gives ends the oldest recording handed over.
    int64_t &unended = state().unended[dec];
    // Lines are taken to be 19 bytes long with the kind of line at offset 12: in "1704164645.09
    // 00\r" that is the 9. Each push is scanned from its own first byte, so it has to start at a
    // line boundary for end lines to be found. The loop condition keeps offset 12 inside the text.
    for (size_t at = 0; at + 13 <= pushed.size(); at += 19)
        if (pushed[at + 12] == '9' && unended > 0)
            --unended;
}

// Queues a status answer for decoder dec; each GetAleStatus call takes the
// next one, and the last one keeps being answered.
VANTRELDSP_API void fake_push_status(int64_t dec, int64_t result, int32_t total, int32_t progress)
{
    std::lock_guard lock(state().mutex);
    state().statuses[dec].push_back({result, total, progress});
}

VANTRELDSP_API void fake_push_notice(int64_t dec, const char *text)
{
    std::lock_guard lock(state().mutex);
    state().notices[dec].push_back(text);
}

VANTRELDSP_API void fake_set_volume(int64_t dec, int64_t level)
{
    std::lock_guard lock(state().mutex);
    state().volume[dec] = level;
}

VANTRELDSP_API void fake_set_tones(int64_t dec, const int32_t *bins120)
{
    std::lock_guard lock(state().mutex);
    // Reads VANTRELDSP_TONE_BINS values whatever the caller has, so the array must be at least
    // that long.
    state().tones[dec].assign(bins120, bins120 + VANTRELDSP_TONE_BINS);
}

VANTRELDSP_API void fake_set_syslog(const char *text)
{
    std::lock_guard lock(state().mutex);
    state().syslog = text ? text : "";
}

VANTRELDSP_API void *fake_display_buffer(int64_t dec)
{
    std::lock_guard lock(state().mutex);
    // Uses find and not the index operator, so that asking about an unknown decoder adds no entry.
    auto it = state().displayBuffers.find(dec);
    return it == state().displayBuffers.end() ? nullptr : it->second;
}

// The samples of the last DecodeAleAudio call; returns their count.
VANTRELDSP_API int64_t fake_last_audio(int16_t *out, int64_t max)
{
    std::lock_guard lock(state().mutex);
    const auto &a = state().lastAudio;
    // At most max samples are copied, but the return value is the full count, so a call with no
    // buffer and a max of 0 serves to ask for the size.
    const int64_t n = std::min<int64_t>(max, static_cast<int64_t>(a.size()));
    if (out && n > 0)
        std::memcpy(out, a.data(), static_cast<size_t>(n) * sizeof(int16_t));
    return static_cast<int64_t>(a.size());
}

// ---- the library's functions ----

void CreateAleBackgroundThread(void *, int64_t decoders) { record("CreateAleBackgroundThread", decoders); }

void SetAleAudioDisplayBuf(void *buffer, int32_t dec)
{
    record("SetAleAudioDisplayBuf", dec);
    std::lock_guard lock(state().mutex);
    // Only the pointer is kept. The fake never writes to the buffer, which stays the caller's.
    state().displayBuffers[dec] = buffer;
}

void SetAleSettings(int32_t skip, int32_t step, int32_t clear, int64_t minimum, int32_t filter, int32_t ber)
{
    record("SetAleSettings", skip, step, clear, minimum, filter, ber);
}

int64_t BuildSoundDeviceList(void)
{
    record("BuildSoundDeviceList");
    std::lock_guard lock(state().mutex);
    return static_cast<int64_t>(state().devices.size());
}

int64_t SoundDevicesAnswered(void)
{
    record("SoundDevicesAnswered");
    std::lock_guard lock(state().mutex);
    return state().devicesAnswered ? 1 : 0;
}

void GetSoundDeviceInfo(int64_t device, void *info, char *name)
{
    record("GetSoundDeviceInfo", device);
    // Both blocks are zeroed before the index is checked, so a device out of range leaves zeros
    // and not the caller's old bytes.
    if (info)
        std::memset(info, 0, VANTRELDSP_DEVICE_INFO_SIZE);
    if (name)
        std::memset(name, 0, VANTRELDSP_DEVICE_NAME_SIZE);
    std::lock_guard lock(state().mutex);
    const auto &devices = state().devices;
    if (device < 0 || device >= static_cast<int64_t>(devices.size()))
        return;
    const Device &d = devices[static_cast<size_t>(device)];
    // The input id is the device's rank among those that have inputs, and -1 for one without.
    // Devices with 2, 0 and 1 inputs get the ids 0, -1 and 1.
    int32_t inputId = -1;
    int32_t rank = 0;
    for (int64_t k = 0; k <= device; ++k)
        if (devices[static_cast<size_t>(k)].inputs > 0) {
            if (k == device)
                inputId = rank;
            ++rank;
        }
    if (info) {
        auto *p = static_cast<unsigned char *>(info);
        putLe32(p + 0, static_cast<int32_t>(device));
        putLe32(p + 4, d.inputs);
        putLe32(p + 8, d.outputs);
        putLe32(p + 12, inputId);
        putLe32(p + 16, -1);
        putLe32(p + 20, 0);
    }
    if (name)
        std::snprintf(name, VANTRELDSP_DEVICE_NAME_SIZE, "%s", d.name.c_str());
}

void StopAleSoundInput(int64_t dec) { record("StopAleSoundInput", dec); }
void StartAleSoundInput(int64_t device, int64_t dec, int64_t channel) { record("StartAleSoundInput", device, dec, channel); }
void SetInputGain(int64_t row, double gain) { record("SetInputGain", row, gain); }

int64_t GetAcarsInputVolume(int64_t dec)
{
    record("GetAcarsInputVolume", dec);
    std::lock_guard lock(state().mutex);
    auto it = state().volume.find(dec);
    return it == state().volume.end() ? 0 : it->second;
}

int64_t GetAleInputNotice(int64_t dec, char *buffer, int64_t size)
{
    record("GetAleInputNotice", dec, size);
    std::lock_guard lock(state().mutex);
    auto &queue = state().notices[dec];
    // Checked before anything is taken from the queue, so a call with an unusable buffer loses no
    // notice.
    if (!buffer || size < 1)
        return -1;
    if (queue.empty()) {
        buffer[0] = 0;
        return 0;
    }
    const std::string text = queue.front();
    queue.pop_front();
    // The notice has already left the queue, so what does not fit is dropped and not kept for the
    // next call.
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int64_t>(n);
}

int64_t ReadAcarsDecodeText(void *buffer, int64_t max, int64_t dec)
{
    record("ReadAcarsDecodeText", max, dec);
    std::lock_guard lock(state().mutex);
    std::string &pending = state().text[dec];
    if (!buffer || max <= 0 || pending.empty())
        return 0;
    // What does not fit stays pending: 30 bytes read with a max of 19 come as 19 and then 11. No
    // closing zero is written, so the caller must go by the returned count.
    const size_t n = std::min<size_t>(pending.size(), static_cast<size_t>(max));
    std::memcpy(buffer, pending.data(), n);
    pending.erase(0, n);
    return static_cast<int64_t>(n);
}

int64_t GetAleStatus(int64_t dec, void *a, void *b)
{
    record("GetAleStatus", dec);
    // Only the first four bytes of each block are filled in below. The rest stays zero, and so
    // does the whole block when no status was queued.
    if (a)
        std::memset(a, 0, VANTRELDSP_STATUS_BLOCK_SIZE);
    if (b)
        std::memset(b, 0, VANTRELDSP_STATUS_BLOCK_SIZE);
    std::lock_guard lock(state().mutex);
    auto it = state().statuses.find(dec);
    // A decoder with nothing queued counts as idle, so its end lines fall due here as well. They
    // join the pending text for a later ReadAcarsDecodeText.
    if (it == state().statuses.end() || it->second.empty()) {
        giveEndLines(dec);
        return 0;
    }
    // Copied, because the erase below would leave a reference to the front pointing at the next
    // answer. With totals 3 and 0 queued, the first call answers 3 and removes it; the second
    // answers 0, keeps it and gives the end lines.
    Status st = it->second.front();
    if (it->second.size() > 1)
        it->second.erase(it->second.begin());
    else if (st.total == 0)
        giveEndLines(dec); // not for an idle answer that a later one replaces
    if (a)
        putLe32(static_cast<unsigned char *>(a), st.total);
    if (b)
        putLe32(static_cast<unsigned char *>(b), st.progress);
    return st.result;
}

void GetAleToneData(int64_t dec, void *out)
{
    record("GetAleToneData", dec);
    if (!out)
        return;
    std::memset(out, 0, VANTRELDSP_TONE_DATA_SIZE);
    std::lock_guard lock(state().mutex);
    auto it = state().tones.find(dec);
    if (it == state().tones.end())
        return;
    auto *p = static_cast<unsigned char *>(out);
    // Bounded by the list and by the block, and bins without a value stay zero from the memset.
    for (size_t k = 0; k < it->second.size() && k < VANTRELDSP_TONE_BINS; ++k)
        putLe32(p + 4 * k, it->second[k]);
}

int64_t GetNumberOfLostPackets(void)
{
    record("GetNumberOfLostPackets");
    return 0;
}

#ifndef FAKEDSP_WITHOUT_PARITY
// Left out when FAKEDSP_WITHOUT_PARITY is defined, so that looking the name up in such a build
// finds nothing.
void SetAcarsParity(int32_t suppress, int64_t dec) { record("SetAcarsParity", suppress, dec); }
#endif

int64_t GetAcarsGoodPackets(int32_t dec)
{
    record("GetAcarsGoodPackets", dec);
    return 0;
}

int64_t GetAcarsBadPackets(int32_t dec)
{
    record("GetAcarsBadPackets", dec);
    return 0;
}

void ResetAcarsGoodBadPackets(int32_t dec) { record("ResetAcarsGoodBadPackets", dec); }
void AbortAleRecordingDecode(int64_t dec)
{
    record("AbortAleRecordingDecode", dec);
    std::lock_guard lock(state().mutex);
    // Recordings dropped by an abort no longer owe an end line. Text and statuses already queued
    // are left as they are.
    state().unended[dec] = 0;
}

void DecodeAleAudio(int64_t samples, const int16_t *data, int64_t rate, int64_t dec, uint64_t start)
{
    record("DecodeAleAudio", samples, rate, dec, start);
    std::lock_guard lock(state().mutex);
    // Only a call that brings samples counts as a recording and will owe an end line. An empty one
    // merely clears the last audio.
    if (data && samples > 0)
        ++state().unended[dec];
    if (data && samples > 0)
        state().lastAudio.assign(data, data + samples);
    else
        state().lastAudio.clear();
}

void QuitAleStuff(void) { record("QuitAleStuff"); }

void get_syslog_text(char *buffer)
{
    record("get_syslog_text");
    if (!buffer)
        return;
    std::lock_guard lock(state().mutex);
    std::snprintf(buffer, VANTRELDSP_SYSLOG_BUFFER_SIZE, "%s", state().syslog.c_str());
    // The text is handed out once, and the next call gets an empty string. A call without a buffer
    // returned earlier and leaves it in place.
    state().syslog.clear();
}
}
