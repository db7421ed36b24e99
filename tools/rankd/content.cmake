# velmora-rankd: our own ranking server, built beside the game.
add_executable(velmora-rankd ${CMAKE_CURRENT_LIST_DIR}/rankd.cpp ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp)
target_compile_options(velmora-rankd PRIVATE -Wall -Wextra)
set_target_properties(velmora-rankd PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${GAME_DIR})
add_dependencies(game_content velmora-rankd)
