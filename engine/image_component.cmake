# image_component: the raster image layer over Leptonica (TIFF codec over libtiff in memory).
add_library(engine_image STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/image_component.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/image_component.h
  ${CMAKE_CURRENT_SOURCE_DIR}/tiff_codec.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tiff_codec.h)
target_include_directories(engine_image PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(engine_image PUBLIC PkgConfig::LEPT PRIVATE PkgConfig::TIFF)
set_target_properties(engine_image PROPERTIES POSITION_INDEPENDENT_CODE ON)
