# Song history benchmarks, included from bench/CMakeLists.txt; built by the `bench` target only.
add_executable(bench_song_history EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_song_history.cpp)
target_link_libraries(bench_song_history PRIVATE orvo_rozedoz_lib orvo_warnings)
add_dependencies(bench bench_song_history)
