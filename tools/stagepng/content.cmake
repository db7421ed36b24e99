# A review picture of a stage: both layers drawn from the converted files
# with the block sheet, the start and the knives' trigger zones. Built with
# the content, run by hand in the game folder:
#   build/tools/stagepng/stagepng N out.png        (in build/game)
find_package(PNG REQUIRED)
add_executable(stagepng ${CMAKE_CURRENT_LIST_DIR}/stagepng.cpp)
target_link_libraries(stagepng PRIVATE velmora_action PNG::PNG)
target_compile_options(stagepng PRIVATE ${VELMORA_WARNINGS})
set_target_properties(stagepng PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/stagepng)
add_dependencies(game_content stagepng)
