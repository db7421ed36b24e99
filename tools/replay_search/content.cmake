# A developer's tool (not run by the build or the tests): searches the real
# rules in-process for a replay that takes a stage's coin and clears it.
#   cd build/game && ../tools/velmora-replay-search N ../../tests/replays/stageN.txt
velmora_tool(replay_search)
target_link_libraries(velmora-replay-search PRIVATE velmora_rules)
target_compile_options(velmora-replay-search PRIVATE -O2)
