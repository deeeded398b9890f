list(APPEND ALECORE_SOURCES dsp/DspLibrary.h dsp/DspLibrary.cpp)
list(APPEND APP_SOURCES dsp/Window1_dsp.cpp)
