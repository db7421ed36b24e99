# A review picture of a stage: both layers drawn from the converted files
# with the block sheet, the start and the knives' trigger zones. Built with
# the content, run by hand in the game folder:
#   build/tools/velmora-stagepng N out.png        (in build/game)
find_package(PNG REQUIRED)
velmora_tool(stagepng)
target_link_libraries(velmora-stagepng PRIVATE velmora_rules PNG::PNG)
add_dependencies(game_content velmora-stagepng)
