# Sounds: every assets/sound/*.sfx becomes data/wav/<name>.wav and every
# assets/sound/*.mus becomes data/wav/<name>.mp3, except the music the game
# loads as WAV (the main map track). One command per file, so a parallel
# build encodes them side by side.
find_library(MP3LAME_LIBRARY NAMES mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
velmora_tool(soundgen)
target_include_directories(velmora-soundgen PRIVATE ${MP3LAME_INCLUDE_DIR})
target_link_libraries(velmora-soundgen PRIVATE ${MP3LAME_LIBRARY} m)

set(VELMORA_SOUND_ASSETS ${CMAKE_SOURCE_DIR}/assets/sound)
set(VELMORA_WAV_MUSIC ss1)
file(GLOB VELMORA_SFX CONFIGURE_DEPENDS ${VELMORA_SOUND_ASSETS}/*.sfx)
file(GLOB VELMORA_MUSIC CONFIGURE_DEPENDS ${VELMORA_SOUND_ASSETS}/*.mus)
file(MAKE_DIRECTORY ${GAME_DIR}/data/wav)

set(VELMORA_SOUND_OUTPUTS)
foreach(src ${VELMORA_SFX} ${VELMORA_MUSIC})
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(kind ${src} EXT)
  if(kind STREQUAL ".sfx" OR name IN_LIST VELMORA_WAV_MUSIC)
    set(out ${GAME_DIR}/data/wav/${name}.wav)
  else()
    set(out ${GAME_DIR}/data/wav/${name}.mp3)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND velmora-soundgen ${src} ${out}
    DEPENDS velmora-soundgen ${src}
    COMMENT "Rendering ${out}" VERBATIM)
  list(APPEND VELMORA_SOUND_OUTPUTS ${out})
endforeach()
add_custom_target(game_sounds DEPENDS ${VELMORA_SOUND_OUTPUTS})
add_dependencies(game_content game_sounds)
