# scanner: the SANE scanner component, the input start and the saving of scanned pages (QtCore),
# and the scanner dialog (widgets).
add_library(acquisition_scanner STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/scanner.cpp ${CMAKE_CURRENT_SOURCE_DIR}/scanner.h
  ${CMAKE_CURRENT_SOURCE_DIR}/scanner_choices.cpp ${CMAKE_CURRENT_SOURCE_DIR}/scanner_choices.h
  ${CMAKE_CURRENT_SOURCE_DIR}/input_start.cpp ${CMAKE_CURRENT_SOURCE_DIR}/input_start.h)
target_include_directories(acquisition_scanner PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(acquisition_scanner
  PUBLIC Qt6::Core engine_image support_core support_dialogs config
  PRIVATE PkgConfig::SANE PkgConfig::LEPT)

add_library(acquisition_scanner_ui STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/scanner_dialog.cpp ${CMAKE_CURRENT_SOURCE_DIR}/scanner_dialog.h)
target_include_directories(acquisition_scanner_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(acquisition_scanner_ui PUBLIC acquisition_scanner Qt6::Widgets)
