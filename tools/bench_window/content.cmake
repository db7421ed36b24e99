# The bare SDL2 loop that scripts/bench-window.sh measures the window build
# against. A tool of the benchmark only: not installed, not run by the build.
velmora_tool(bench_window)
target_link_libraries(velmora-bench-window PRIVATE PkgConfig::SDL2)
