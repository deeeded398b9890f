list(APPEND APP_SOURCES mainwindow/Window1.h mainwindow/Window1.cpp)
