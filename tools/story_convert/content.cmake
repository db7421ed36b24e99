# The seven story scripts: written in UTF-8 under assets/stories, turned into
# the Shift_JIS, CR LF files the story scene reads, checked on the way. Their
# English versions (assets/stories/en) go the same way to data/txt/en.
velmora_tool(story_convert)

set(STORY_SOURCE_DIR ${CMAKE_SOURCE_DIR}/assets/stories)
set(STORY_OUTPUT_DIR ${GAME_DIR}/data/txt)
set(STORY_OUTPUTS)
foreach(lang "" "en/")
  foreach(story opening ending ending_true item1 item2 item3 item4)
    set(out ${STORY_OUTPUT_DIR}/${lang}${story}.txt)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${STORY_OUTPUT_DIR}/${lang}
      COMMAND velmora-story-convert ${STORY_SOURCE_DIR}/${lang}${story}.txt ${out}
      DEPENDS velmora-story-convert ${STORY_SOURCE_DIR}/${lang}${story}.txt
      COMMENT "Story script ${lang}${story}.txt"
      VERBATIM)
    list(APPEND STORY_OUTPUTS ${out})
  endforeach()
endforeach()
add_custom_target(story_scripts DEPENDS ${STORY_OUTPUTS})
add_dependencies(game_content story_scripts)
