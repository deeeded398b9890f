#pragma once

// One sound device as the decoding library reports it.

#include <QString>

#include <cstdint>

class SoundDeviceClass {
public:
    int64_t id = 0;
    int64_t inputID = 0;
    int64_t outputID = 0;
    int64_t numInputChannels = 0;
    int64_t numOutputChannels = 0;
    QString name;
    int64_t variableGain = 0;
};
