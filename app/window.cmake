# The window: TfrmMainEx, the Qt dialogs, program start, and the quorvex-omr executable.

# The resources (style sheet, pictures) as objects; each program links them itself (an archive
# member nobody references would be left out and never registered).
add_library(quorvex_resources OBJECT ${CMAKE_SOURCE_DIR}/resources/quorvex.qrc)
target_link_libraries(quorvex_resources PUBLIC Qt6::Core)

add_library(window
  ${CMAKE_CURRENT_SOURCE_DIR}/ufrmMainEx.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ufrmMainEx.h
  ${CMAKE_CURRENT_SOURCE_DIR}/window_parts.h
  ${CMAKE_CURRENT_SOURCE_DIR}/window_parts_app.cpp ${CMAKE_CURRENT_SOURCE_DIR}/window_parts_app.h
  ${CMAKE_CURRENT_SOURCE_DIR}/qt_user_dialogs.cpp ${CMAKE_CURRENT_SOURCE_DIR}/qt_user_dialogs.h
  ${CMAKE_CURRENT_SOURCE_DIR}/program_start.cpp ${CMAKE_CURRENT_SOURCE_DIR}/program_start.h)
target_include_directories(window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(window PUBLIC config config_wizard app_pipeline output acquisition_scanner_ui
  support_core support_dialogs support_ui Qt6::Widgets)

add_executable(quorvex-omr ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(quorvex-omr PRIVATE window quorvex_resources)
set_target_properties(quorvex-omr PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
