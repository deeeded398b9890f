list(APPEND ALECORE_SOURCES callsigns/CallsignsClass.h callsigns/CallsignsClass.cpp)
