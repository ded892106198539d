# support_ui: the about box (widgets). The file version shown is the CMake project version.
add_library(support_ui ${CMAKE_CURRENT_SOURCE_DIR}/fmAbout.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fmAbout.h)
target_include_directories(support_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(support_ui PRIVATE QUORVEX_FILE_VERSION="${PROJECT_VERSION}")
target_link_libraries(support_ui PUBLIC Qt6::Widgets)
