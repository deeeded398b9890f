list(APPEND APP_SOURCES recordings/WindowFilesToProcess.h recordings/WindowFilesToProcess.cpp)
