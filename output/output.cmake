# output: the spreadsheet backends, the CSV records, the output connection with its row writer,
# and the batch scorer's result output. QtCore only.
add_library(output STATIC
  ${CMAKE_CURRENT_LIST_DIR}/spreadsheet_app.h
  ${CMAKE_CURRENT_LIST_DIR}/hand_over.h
  ${CMAKE_CURRENT_LIST_DIR}/workbook_lock.h ${CMAKE_CURRENT_LIST_DIR}/workbook_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_builder.h ${CMAKE_CURRENT_LIST_DIR}/zip_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xlsx_workbook.h ${CMAKE_CURRENT_LIST_DIR}/xlsx_workbook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_filter.h ${CMAKE_CURRENT_LIST_DIR}/message_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_output.h ${CMAKE_CURRENT_LIST_DIR}/csv_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_connection.h ${CMAKE_CURRENT_LIST_DIR}/output_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_output.h ${CMAKE_CURRENT_LIST_DIR}/batch_output.cpp)
target_include_directories(output PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# zlib compresses the first sheet in pieces (libzip itself depends on it).
find_package(ZLIB REQUIRED)
target_link_libraries(output
  PUBLIC Qt6::Core support_core support_dialogs
  PRIVATE PkgConfig::LIBZIP pugixml::pugixml ZLIB::ZLIB)
# The recent list lives in the settings file, read and written by the profile-file module.
target_link_libraries(output PUBLIC config)
