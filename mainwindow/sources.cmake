list(APPEND ALECORE_SOURCES mainwindow/Anchor.h mainwindow/Anchor.cpp)
list(APPEND ALECORE_SOURCES
  mainwindow/WindowGeometry.h mainwindow/WindowGeometry.cpp
  mainwindow/DecoderConfigurationFile.h mainwindow/DecoderConfigurationFile.cpp)
list(APPEND APP_SOURCES
  mainwindow/Window1.h mainwindow/Window1.cpp mainwindow/Window1_layout.cpp
  mainwindow/Controls.h mainwindow/Controls.cpp
  mainwindow/IpcSocket.h mainwindow/IpcSocket.cpp
  mainwindow/SoundDeviceClass.h
  mainwindow/Window1_sound.cpp
  mainwindow/Window1_shell.cpp)
list(APPEND ALECORE_SOURCES mainwindow/SoundArithmetic.h mainwindow/SoundArithmetic.cpp)
list(APPEND APP_SOURCES mainwindow/SoundGraphs.h mainwindow/SoundGraphs.cpp)
