list(APPEND ALECORE_SOURCES
  recordings/RecordingFileName.h recordings/RecordingFileName.cpp
  recordings/WavRecording.h recordings/WavRecording.cpp
  recordings/RecordingParts.h recordings/RecordingParts.cpp
  recordings/RecordingFile.h recordings/RecordingFile.cpp
  recordings/IpcRequest.h recordings/IpcRequest.cpp
  recordings/FolderWatcher.h recordings/FolderWatcher.cpp
  recordings/FolderWatchRunner.h recordings/FolderWatchRunner.cpp
  recordings/RecordingCheckRunner.h recordings/RecordingCheckRunner.cpp)
list(APPEND APP_SOURCES recordings/WindowFilesToProcess.h recordings/WindowFilesToProcess.cpp)
list(APPEND APP_SOURCES recordings/Window1_recordings.cpp recordings/PartHandOver.h recordings/PartHandOver.cpp)
