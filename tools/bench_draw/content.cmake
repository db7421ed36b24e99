# A benchmark of the software renderer: the title, a story page and a stage
# in play drawn headless from the game's content. It is built and run once
# whenever it changes (not with the tests); the figures land in
# bench_draw.txt in the build folder. It runs the whole scene table, so it
# is the one tool beside the two programs that links the composition root.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  velmora_tool(bench_draw)
  target_link_libraries(velmora-bench-draw PRIVATE velmora_app benchmark::benchmark)
  target_compile_definitions(velmora-bench-draw PRIVATE GAME_DIR="${GAME_DIR}")
  add_dependencies(velmora-bench-draw game_content)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/bench_draw.txt
    COMMAND velmora-bench-draw --benchmark_min_time=0.5 > ${CMAKE_BINARY_DIR}/bench_draw.txt
    DEPENDS velmora-bench-draw
    COMMENT "Benchmark: drawing the title, a story page and a stage in play")
  add_custom_target(bench_draw_run ALL DEPENDS ${CMAKE_BINARY_DIR}/bench_draw.txt)
endif()
