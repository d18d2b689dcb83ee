# The listening statistics view's query at 1,000,000 plays; built by the `bench` target only.
add_executable(bench_listening_statistics EXCLUDE_FROM_ALL
               ${CMAKE_CURRENT_LIST_DIR}/bench_listening_statistics.cpp)
target_include_directories(bench_listening_statistics PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../history)
target_link_libraries(bench_listening_statistics PRIVATE orvo_rozedoz_lib orvo_warnings)
add_dependencies(bench bench_listening_statistics)
