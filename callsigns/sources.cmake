list(APPEND ALECORE_SOURCES
  callsigns/CallsignsClass.h callsigns/CallsignsClass.cpp
  callsigns/CallsignLoader.h callsigns/CallsignLoader.cpp
  callsigns/CallsignFolderLister.h callsigns/CallsignFolderLister.cpp)
list(APPEND APP_SOURCES
  callsigns/CallsignFileMenuClass.h callsigns/CallsignFileMenuClass.cpp
  callsigns/Window1_callsigns.cpp)
