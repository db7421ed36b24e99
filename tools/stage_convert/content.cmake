# Stages: readable sources under assets/stages (stage<N>.txt) turned into the
# block table and the two layer grids the game reads, in the game folder's
# data2/. Converting a stage also removes its stale caches in data2/st/.
velmora_tool(stage_convert)

set(STAGE_SOURCE_DIR ${CMAKE_SOURCE_DIR}/assets/stages)
set(STAGE_OUTPUT_DIR ${GAME_DIR}/data2)
file(GLOB STAGE_SOURCES CONFIGURE_DEPENDS ${STAGE_SOURCE_DIR}/stage*.txt)
set(STAGE_OUTPUTS)
foreach(src ${STAGE_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "^stage([0-9]+)$" "\\1" n ${name})
  if(NOT n MATCHES "^[0-9]+$")
    continue()
  endif()
  set(outs ${STAGE_OUTPUT_DIR}/btable${n}.tsv ${STAGE_OUTPUT_DIR}/_stage${n}.csv ${STAGE_OUTPUT_DIR}/_stage${n}_.csv)
  add_custom_command(
    OUTPUT ${outs}
    COMMAND velmora-stage-convert ${src} ${STAGE_OUTPUT_DIR} ${n}
    DEPENDS velmora-stage-convert ${src}
    COMMENT "Stage ${n}"
    VERBATIM)
  list(APPEND STAGE_OUTPUTS ${outs})
endforeach()
add_custom_target(stage_files DEPENDS ${STAGE_OUTPUTS})
add_dependencies(game_content stage_files)
