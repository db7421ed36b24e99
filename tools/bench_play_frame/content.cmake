# A benchmark of the character's frame of play on a stage of 10 000
# objects. It is built and run once whenever it changes (not with the
# tests); the figure lands in bench_play_frame.txt in the build folder.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  velmora_tool(bench_play_frame)
  target_link_libraries(velmora-bench-play-frame PRIVATE velmora_action velmora_rules benchmark::benchmark)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/bench_play_frame.txt
    COMMAND velmora-bench-play-frame --benchmark_min_time=0.5 > ${CMAKE_BINARY_DIR}/bench_play_frame.txt
    DEPENDS velmora-bench-play-frame
    COMMENT "Benchmark: frames of play a second on a 10 000-object stage")
  add_custom_target(bench_play_frame_run ALL DEPENDS ${CMAKE_BINARY_DIR}/bench_play_frame.txt)
endif()
