# config: the profile (INI) file and the settings load, summary and exit writes (QtCore only).
add_library(config
  ${CMAKE_CURRENT_SOURCE_DIR}/profile_file.cpp ${CMAKE_CURRENT_SOURCE_DIR}/profile_file.h
  ${CMAKE_CURRENT_SOURCE_DIR}/settings_file.cpp ${CMAKE_CURRENT_SOURCE_DIR}/settings_file.h
  ${CMAKE_CURRENT_SOURCE_DIR}/settings.h)
target_include_directories(config PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(config PUBLIC Qt6::Core)
