#pragma once

// Command words and the two filters every assembled call text passes before
// it is printed. The filters work on one decoder's memory, which the caller
// hands in.

#include <QString>

#include <cstdint>

// The readable text of a CMD word (three characters of 7 bits): the link
// quality figures when the first character is "a", else the first character
// and the other two as base-2 digits. Any other length gives the empty text.
QString DecodeCmdMsg(const QString &word);

// Drops a call text equal (letter case aside) to the decoder's previous one,
// unless duplicates are printed. Remembers what passes in `lastParseResult`.
QString CheckForDuplicateMessage(const QString &message, QString &lastParseResult, bool printDupes);

// Drops a call text when fewer than `reqMinNumberOfWords` word lines were
// counted since the previous call text; the count starts again either way.
QString DidWeGetEnoughWords(const QString &message, int64_t &numbersOfWordsRx, int64_t reqMinNumberOfWords);

// The 38-character ALE address set: 0-9, A-Z, "?" and "@".
bool IsAlphaNumericChar(const QString &c);
bool IsAlphaNumericMessage(const QString &word);
