list(APPEND ALECORE_SOURCES dsp/DspLibrary.h dsp/DspLibrary.cpp)
