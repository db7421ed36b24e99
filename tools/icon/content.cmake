# The desktop icon in the hicolor sizes, from assets/icon/icon.txt.
velmora_tool(icon)
target_link_libraries(velmora-icon PRIVATE PNG::PNG)
set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ICON_FILES)
foreach(size 16 32 48 64 128 256)
  set(out ${ICON_DIR}/${size}x${size}/velmora.png)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}/${size}x${size}
    COMMAND velmora-icon ${CMAKE_SOURCE_DIR}/assets/icon/icon.txt ${size} ${out}
    DEPENDS velmora-icon ${CMAKE_SOURCE_DIR}/assets/icon/icon.txt
    COMMENT "Icon ${size}x${size}")
  list(APPEND ICON_FILES ${out})
endforeach()
add_custom_target(game_icons DEPENDS ${ICON_FILES})
add_dependencies(game_content game_icons)
