list(APPEND APP_SOURCES settingswindow/WindowPrefs.h settingswindow/WindowPrefs.cpp)
