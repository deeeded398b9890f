list(APPEND APP_SOURCES platform/Platform.h platform/Platform.cpp)
