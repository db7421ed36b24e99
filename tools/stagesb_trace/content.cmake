# A stage designer's tracer: runs a replay through the rules in-process and
# prints where the character is, frame by frame. Built with the content, run
# by hand only.
add_executable(velmora_stage_trace ${CMAKE_CURRENT_LIST_DIR}/stage_trace.cpp)
target_link_libraries(velmora_stage_trace PRIVATE velmora_action)
set_target_properties(velmora_stage_trace PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/stagesb_trace)
