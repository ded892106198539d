# Engine benchmark: one 200-dpi page of 60 rows read by a fresh engine, in both layouts.
add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp)
target_link_libraries(bench_engine PRIVATE engine benchmark::benchmark)
