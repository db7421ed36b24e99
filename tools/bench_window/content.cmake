# The bare SDL2 loop that scripts/bench-window.sh measures the window build
# against. A tool of the benchmark only: not installed, not run by the build.
add_executable(bench_window_bare ${CMAKE_CURRENT_LIST_DIR}/bare_loop.cpp)
target_link_libraries(bench_window_bare PRIVATE PkgConfig::SDL2)
target_compile_options(bench_window_bare PRIVATE ${VELMORA_WARNINGS})
set_target_properties(bench_window_bare PROPERTIES OUTPUT_NAME bare_loop
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/bench_window)
