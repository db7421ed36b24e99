# A developer's tool (not run by the build or the tests): searches the real
# rules in-process for a replay that takes a stage's coin and clears it.
#   cd build/game && ../tools/replay_search/replay_search N ../../tests/replays/stageN.txt
add_executable(replay_search ${CMAKE_CURRENT_LIST_DIR}/replay_search.cpp)
target_link_libraries(replay_search PRIVATE velmora_action)
target_compile_options(replay_search PRIVATE ${VELMORA_WARNINGS} -O2)
set_target_properties(replay_search PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/replay_search)
