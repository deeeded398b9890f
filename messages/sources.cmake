list(APPEND APP_SOURCES messages/Window1_messages.cpp)
