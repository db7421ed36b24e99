# Pictures: every assets/img/*.pic becomes data/img/<name>.png. A picture may
# include shared parts and sprite grids from the same folder, so each one is
# remade when any file there, or the painter itself, changes.
find_package(PNG REQUIRED)
velmora_tool(imagegen)
target_link_libraries(velmora-imagegen PRIVATE PNG::PNG PkgConfig::SDL2)

set(VELMORA_IMG_ASSETS ${CMAKE_SOURCE_DIR}/assets/img)
set(VELMORA_FONT_FILE /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf CACHE FILEPATH "Font drawn into the pictures")
if(NOT EXISTS ${VELMORA_FONT_FILE})
  message(FATAL_ERROR "The pictures need the game's font ${VELMORA_FONT_FILE} (Debian package fonts-ipafont-gothic).")
endif()
file(GLOB VELMORA_PICTURES CONFIGURE_DEPENDS ${VELMORA_IMG_ASSETS}/*.pic)
file(GLOB VELMORA_IMG_PARTS CONFIGURE_DEPENDS ${VELMORA_IMG_ASSETS}/*)
file(MAKE_DIRECTORY ${GAME_DIR}/data/img)

set(VELMORA_IMAGE_OUTPUTS)
foreach(pic ${VELMORA_PICTURES})
  get_filename_component(name ${pic} NAME_WE)
  set(out ${GAME_DIR}/data/img/${name}.png)
  add_custom_command(OUTPUT ${out}
    COMMAND velmora-imagegen ${VELMORA_IMG_ASSETS} ${VELMORA_FONT_FILE} ${pic} ${out}
    DEPENDS velmora-imagegen ${VELMORA_IMG_PARTS}
    COMMENT "Painting data/img/${name}.png" VERBATIM)
  list(APPEND VELMORA_IMAGE_OUTPUTS ${out})
endforeach()
# The pictures that hold words, painted again in English (data/img/en/,
# which the game reads in English) with the words of assets/img/english.txt.
set(VELMORA_ENGLISH_PICTURES title bg_stage_select)
file(MAKE_DIRECTORY ${GAME_DIR}/data/img/en)
foreach(name ${VELMORA_ENGLISH_PICTURES})
  set(out ${GAME_DIR}/data/img/en/${name}.png)
  add_custom_command(OUTPUT ${out}
    COMMAND velmora-imagegen ${VELMORA_IMG_ASSETS} ${VELMORA_FONT_FILE} ${VELMORA_IMG_ASSETS}/${name}.pic ${out}
            ${VELMORA_IMG_ASSETS}/english.txt
    DEPENDS velmora-imagegen ${VELMORA_IMG_PARTS}
    COMMENT "Painting data/img/en/${name}.png" VERBATIM)
  list(APPEND VELMORA_IMAGE_OUTPUTS ${out})
endforeach()
add_custom_target(game_images DEPENDS ${VELMORA_IMAGE_OUTPUTS})
add_dependencies(game_content game_images)
