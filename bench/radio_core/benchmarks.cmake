# Benchmarks of radio_core, included from bench/CMakeLists.txt; built by `make bench` only.
add_executable(bench_radio_core_now_playing EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_LIST_DIR}/bench_now_playing.cpp)
target_link_libraries(bench_radio_core_now_playing PRIVATE
  radio_core orvo_test_support Qt6::Test orvo_warnings)
add_dependencies(bench bench_radio_core_now_playing)
