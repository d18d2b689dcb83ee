# Song history benchmarks, included from bench/CMakeLists.txt; built by the `bench` target only.
add_executable(bench_song_history EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_song_history.cpp)
target_link_libraries(bench_song_history PRIVATE orvo_rozedoz_lib orvo_warnings)
add_dependencies(bench bench_song_history)

# Saving 1,000,000 plays as CSV and as JSON: the time and the growth of resident memory.
add_executable(bench_history_export EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench_history_export.cpp)
target_link_libraries(bench_history_export PRIVATE orvo_rozedoz_lib orvo_warnings)
add_dependencies(bench bench_history_export)
