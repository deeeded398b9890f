/*
 * Supplies first-run values and mends settings that would be unusable. setDefaults() assigns only
 * the fields it names and leaves the rest as they were, so the fix methods are run after it, as
 * after a load, once the values they compare are in place.
 */
#include "app/SettingsModel.h"

#include <QDir>

void SettingsModel::setDefaults()
{
    prefsSkipAfterDecode = 10000;
    prefsIntegrationStep = 30;
    prefsMinimumSignal = 1000;
    prefsFilterNonAlphaNumeric = true;
    prefsMaxiumumBer = MaxBerLimit;
    prefsNumDecoders = 1;
    prefsEndOfTxDeadTime = 3;
    prefsParseAleWordsOnly = true;
    prefsPrintDupes = true;
    prefsReqMinNumberOfWords = 1;
    prefsBackgroundColor = {255, 255, 255};
    prefsGraphColor = {0, 255, 0};
    for (int i = 0; i < PrefsStoredSlots; ++i) {
        prefsInputGain[i] = 100;
        prefsGraphing[i] = 1;
    }
}

void SettingsModel::fixTextColours()
{
    // Both colours are replaced, so black on black becomes black on white.
    if (prefsTextColor == prefsBackgroundColor) {
        prefsTextColor = {0, 0, 0};
        prefsBackgroundColor = {255, 255, 255};
    }
}

void SettingsModel::fixGraphColours()
{
    if (prefsGraphColor == prefsGraphBackgroundColor) {
        prefsGraphColor = {0, 255, 0};
        prefsGraphBackgroundColor = {0, 0, 0};
    }
}

void SettingsModel::fixCallsignsDirectory(const QString &documentsFolder)
{
    if (prefsCallsignsDirectory.isEmpty())
        prefsCallsignsDirectory =
            QDir(documentsFolder).filePath(QString::fromLatin1(DefaultCallsignFolderName));
}
