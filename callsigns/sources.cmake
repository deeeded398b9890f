list(APPEND ALECORE_SOURCES
  callsigns/CallsignsClass.h callsigns/CallsignsClass.cpp
  callsigns/CallsignLoader.h callsigns/CallsignLoader.cpp)
list(APPEND APP_SOURCES
  callsigns/CallsignFileMenuClass.h callsigns/CallsignFileMenuClass.cpp
  callsigns/Window1_callsigns.cpp)
