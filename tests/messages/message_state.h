// What the window keeps per decoder for the decoded-text processor (the last
// messages, the word counts, the call assemblers, the recording handshake),
// and the view of it the processor is given.
#pragma once

#include "messages/DecodeTextProcessor.h"

#include <array>

struct MessageState {
    MessageState()
    {
        for (AleParserClass &p : parsers)
            p.Init_variables();
    }
    MessageState(const MessageState &) = delete;
    MessageState &operator=(const MessageState &) = delete;

    MessageMemory memory()
    {
        return {lastMsgType,
                lastMsgTimestamp,
                lastMsg,
                numbersOfWordsRx,
                lastParseResult,
                [this](int64_t dec) {
                    return dec >= 0 && dec < int64_t(parsers.size()) ? &parsers[size_t(dec)] : nullptr;
                },
                &stillDecodingState,
                {}};
    }

    std::array<int64_t, 101> lastMsgType{};
    std::array<double, 101> lastMsgTimestamp{};
    std::array<QString, 101> lastMsg{};
    std::array<int64_t, 101> numbersOfWordsRx{};
    std::array<QString, 101> lastParseResult{};
    std::array<AleParserClass, 25> parsers{};
    int64_t stillDecodingState = 0;
};
