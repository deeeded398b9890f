list(APPEND APP_SOURCES menus/MainMenuBar.h menus/MainMenuBar.cpp)
