# The scrobbling bench's helper that signs the program in through the secret store; built by the
# `bench` target only.
add_executable(bench_store_token EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/store_token.cpp)
target_link_libraries(bench_store_token PRIVATE orvo_rozedoz_lib orvo_warnings)
add_dependencies(bench bench_store_token)
