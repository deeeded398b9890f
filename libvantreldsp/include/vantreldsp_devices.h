/*
 * The order in which sound input devices are offered to the user. The
 * application fills its device popups in this order and the library's
 * SetInputGain receives a popup row, so both sides must sort the same names
 * the same way: this header is the one place that order is defined.
 *
 * Names are the bytes the library reports (UTF-8). They compare without
 * regard to ASCII case first, then byte by byte; devices with equal names
 * keep the library's order.
 */
#ifndef VANTRELDSP_DEVICES_H
#define VANTRELDSP_DEVICES_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace vantrel {

inline bool soundDeviceNameLess(const std::string &a, const std::string &b)
{
    auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
    };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = lower(static_cast<unsigned char>(a[i])),
                      y = lower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// `inputNames` are the names of the input-capable devices in the library's
// order (element p is the device at input position p). Returns the input
// positions in popup order: element r is the position of the device on row r.
inline std::vector<size_t> soundInputPopupOrder(const std::vector<std::string> &inputNames)
{
    std::vector<size_t> order(inputNames.size());
    for (size_t p = 0; p < order.size(); ++p)
        order[p] = p;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return soundDeviceNameLess(inputNames[x], inputNames[y]); });
    return order;
}

} // namespace vantrel

#endif
