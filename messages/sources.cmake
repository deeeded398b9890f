list(APPEND ALECORE_SOURCES
  messages/DspTextLine.h messages/DspTextLine.cpp
  messages/MessageFilters.h messages/MessageFilters.cpp
  messages/AleParserClass.h messages/AleParserClass.cpp
  messages/MessageFormat.h messages/MessageFormat.cpp
  messages/DecodeTextProcessor.h messages/DecodeTextProcessor.cpp
  messages/DecodeLog.h messages/DecodeLog.cpp)
list(APPEND APP_SOURCES messages/Window1_messages.cpp)
