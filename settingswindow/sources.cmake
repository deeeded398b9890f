list(APPEND ALECORE_SOURCES settingswindow/ValueRows.h settingswindow/ValueRows.cpp)
list(APPEND APP_SOURCES settingswindow/WindowPrefs.h settingswindow/WindowPrefs.cpp)
