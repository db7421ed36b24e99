# A benchmark of the software renderer: the time to draw the title, a story
# page and a stage in play. Built and run whenever it changes (not with the
# tests); the figures land in bench_draw_frame.txt in the build folder.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_draw_frame ${CMAKE_CURRENT_LIST_DIR}/bench_draw_frame.cpp)
  target_link_libraries(bench_draw_frame PRIVATE velmora_core benchmark::benchmark)
  target_compile_definitions(bench_draw_frame PRIVATE GAME_DIR="${GAME_DIR}")
  add_dependencies(bench_draw_frame game_content)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/bench_draw_frame.txt
    COMMAND bench_draw_frame --benchmark_min_time=0.5 > ${CMAKE_BINARY_DIR}/bench_draw_frame.txt
    DEPENDS bench_draw_frame
    COMMENT "Benchmark: drawing the title, a story page and a stage in software")
  add_custom_target(bench_draw_frame_run ALL DEPENDS ${CMAKE_BINARY_DIR}/bench_draw_frame.txt)
endif()
