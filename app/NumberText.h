#pragma once

// Numbers read from text that people and other programs write: file names,
// configuration files, socket requests. One reader for all of them, so that
// none can be made to overflow or to read an exponent, hex or "inf".

#include <QString>

#include <cstdint>
#include <optional>

namespace NumberText {

// The number a text begins with: an optional sign, digits and an optional
// decimal fraction. No exponent, hex or infinity is read, and a number with
// more than 15 digits before the point is not read at all, so no value can
// overflow. Empty when the text does not begin with a number.
std::optional<double> leadingNumber(const QString &text);

// The leading number truncated toward zero; 0 when there is none.
int64_t leadingInteger(const QString &text);

} // namespace NumberText
