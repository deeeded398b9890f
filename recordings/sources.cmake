list(APPEND ALECORE_SOURCES
  recordings/RecordingFileName.h recordings/RecordingFileName.cpp
  recordings/WavRecording.h recordings/WavRecording.cpp
  recordings/RecordingParts.h recordings/RecordingParts.cpp)
list(APPEND APP_SOURCES recordings/WindowFilesToProcess.h recordings/WindowFilesToProcess.cpp)
list(APPEND APP_SOURCES recordings/Window1_recordings.cpp)
