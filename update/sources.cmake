list(APPEND APP_SOURCES update/VersionCheck.h update/VersionCheck.cpp)
