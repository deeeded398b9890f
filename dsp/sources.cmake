list(APPEND ALECORE_SOURCES dsp/DspLibrary.h dsp/DspLibrary.cpp)
list(APPEND ALECORE_SOURCES dsp/DecoderPoll.h dsp/DecoderPoll.cpp)
list(APPEND APP_SOURCES dsp/Window1_dsp.cpp dsp/SyslogWindow.h dsp/SyslogWindow.cpp)
