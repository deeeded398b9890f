#pragma once

// The user's settings, held for the whole run. Every field starts at the zero
// value of its type; setDefaults() gives what a first run without a settings
// file uses. Per-slot arrays are indexed by the 0-based decoder index and have
// 101 elements; the settings file keeps elements 0..99.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb &) const = default;
};

constexpr int PrefsSlotBound = 100;
constexpr int PrefsStoredSlots = 100;
constexpr int MaxBerLimit = 48;
constexpr int MaxDecodersStandard = 3;
constexpr int MaxDecodersHighPerformance = 24;
inline const char *const DefaultCallsignFolderName = "ale_callsigns";

template <typename T> using SlotArray = std::array<T, PrefsSlotBound + 1>;

struct SettingsModel {
    // Decoding-library parameters.
    int64_t prefsSkipAfterDecode = 0;
    int64_t prefsIntegrationStep = 0;
    int64_t prefsMinimumSignal = 0;
    bool prefsFilterNonAlphaNumeric = false;
    int64_t prefsMaxiumumBer = 0;

    // Decoders and message output.
    int64_t prefsNumDecoders = 0;
    bool prefsEnable24Decoders = false;
    int64_t prefsEndOfTxDeadTime = 0;
    bool prefsParseAleWordsOnly = false;
    bool prefsPrintDupes = false;
    int64_t prefsReqMinNumberOfWords = 0;
    int64_t prefsLookupCallsigns = 0;
    int64_t prefsMsgDisplayFormat = 0;
    bool prefsNeatFormatting = false;
    QString prefsLoggingQTH;
    bool prefsDisplayDecodingFileText = false;
    bool prefsAutoLog = false;
    QString prefsAutoLoggingFilePath;

    // Folders, files and the local socket.
    QString prefsCallsignsDirectory;
    QString prefsDefaultCallsignFile;
    QString prefsWaveMonitorDirectory;
    int64_t prefsFileWaitTime = 0;
    bool prefsDeleteWaveFile = false;
    bool prefsIpcAutoConnect = false;

    // Text panes and graphs.
    QString prefsTextFont;
    int64_t prefsTextSize = 0;
    Rgb prefsTextColor;
    Rgb prefsBackgroundColor;
    Rgb prefsGraphColor;
    Rgb prefsGraphBackgroundColor;
    bool prefsHideTooltips = false;
    bool prefsInvertScrollWheelPolarity = false;
    int64_t prefsAutoScroll = 0;

    // Window geometry.
    int64_t savedWidth = 0;
    int64_t savedHeight = 0;
    int64_t savedXPos = 0;
    int64_t savedYPos = 0;
    int64_t debugSavedWidth = 0;
    int64_t debugSavedHeight = 0;
    int64_t debugSavedXPos = 0;
    int64_t debugSavedYPos = 0;

    // Update check.
    bool noUpdateCheck = false;
    int64_t lastUpdateCheckVersion = 0;

    // Per decoder.
    SlotArray<QString> defaultSoundInputDevice{};
    SlotArray<int64_t> prefsSoundChannel{};
    SlotArray<int64_t> prefsInputGain{};
    SlotArray<QString> prefsFrequency{};
    SlotArray<int64_t> prefsGraphing{};
    SlotArray<int64_t> prefsSuppressBad{};

    // A text whose bytes in the settings file do not read back as the same
    // bytes through UTF-8 (a Linux path may hold any bytes), and the text it
    // was read as. Keyed by its place among the file's texts; the settings
    // file alone fills and reads this.
    struct TextAsStored {
        QString text;
        QByteArray bytes;
    };
    QHash<int, TextAsStored> textsAsStored;

    // The defaults of a first run (elements 0..99 of the per-slot arrays).
    void setDefaults();
    // Equal text/background or graph/background colours would hide the text.
    void fixTextColours();
    void fixGraphColours();
    // An empty callsign folder becomes ale_callsigns in `documentsFolder`.
    void fixCallsignsDirectory(const QString &documentsFolder);
};
