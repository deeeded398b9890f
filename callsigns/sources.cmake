list(APPEND ALECORE_SOURCES callsigns/CallsignsClass.h callsigns/CallsignsClass.cpp)
list(APPEND APP_SOURCES callsigns/Window1_callsigns.cpp)
