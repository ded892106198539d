# image_score: the OMR engine TImageScore (registration, mark detection, row scoring).
add_library(engine STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/image_score.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/image_score.h
  ${CMAKE_CURRENT_SOURCE_DIR}/box_count.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/box_count.h)
target_include_directories(engine PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(engine PUBLIC engine_image support_core)
set_target_properties(engine PROPERTIES POSITION_INDEPENDENT_CODE ON)
