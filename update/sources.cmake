list(APPEND ALECORE_SOURCES update/UpdateCheckText.h update/UpdateCheckText.cpp)
list(APPEND APP_SOURCES update/VersionCheck.h update/VersionCheck.cpp)
