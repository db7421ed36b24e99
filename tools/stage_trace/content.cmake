# A stage designer's tracer: runs a replay through the rules in-process and
# prints where the character is, frame by frame. Built with the content, run
# by hand only.
velmora_tool(stage_trace)
target_link_libraries(velmora-stage-trace PRIVATE velmora_rules velmora_platform)
