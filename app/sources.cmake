list(APPEND ALECORE_SOURCES
  app/ExceptionGuard.h app/ExceptionGuard.cpp
  app/NumberText.h app/NumberText.cpp
  app/SettingsModel.h app/SettingsModel.cpp
  app/SettingsFile.h app/SettingsFile.cpp)
list(APPEND APP_SOURCES
  app/App.h app/App.cpp
  app/Dialogs.h app/Dialogs.cpp)
