# The game's layers as libraries. Each layer is one folder of src/ and one
# static library with its sources listed by name. A layer's headers are
# reachable only through its own target: every layer gets an include root of
# its own under the build folder (layers/<name>/<name> links to src/<name>),
# and a target sees the roots of itself and the layers it links, nothing
# else. So a layer that includes scenes/title.h without linking the scenes
# fails to build: the rule is the build's, not a convention.

set(VELMORA_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# velmora_layer(<name> SOURCES <files in src/<name>> [PROGRAMS <files>]
#               [PUBLIC <layers>] [PRIVATE <layers>])
# makes the library velmora_<name>. PUBLIC layers are those its headers
# include, PRIVATE those only its sources include. PROGRAMS are the layer's
# files with a main(): checked with the layer, built by their executables.
function(velmora_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;PROGRAMS;PUBLIC;PRIVATE" ${ARGN})
  set(root ${VELMORA_LAYER_ROOT}/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)
  list(TRANSFORM L_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/${name}/)
  list(TRANSFORM L_PUBLIC PREPEND velmora_)
  list(TRANSFORM L_PRIVATE PREPEND velmora_)
  set(compiled ${L_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(velmora_${name} STATIC ${L_SOURCES})
    target_include_directories(velmora_${name} PUBLIC ${root})
    target_compile_options(velmora_${name} PRIVATE ${VELMORA_WARNINGS})
    target_link_libraries(velmora_${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  else()
    # Headers only: a layer that is nothing but its include root.
    add_library(velmora_${name} INTERFACE ${L_SOURCES})
    target_include_directories(velmora_${name} INTERFACE ${root})
    target_link_libraries(velmora_${name} INTERFACE ${L_PUBLIC})
  endif()
  # For the include check: this layer's files and the layers it may use.
  set(allowed ${name})
  foreach(dep ${L_PUBLIC} ${L_PRIVATE})
    string(REPLACE "velmora_" "" dep ${dep})
    get_property(dep_allowed GLOBAL PROPERTY VELMORA_LAYER_PUBLIC_${dep})
    list(APPEND allowed ${dep} ${dep_allowed})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  # What a layer that links this one may include through it.
  set(public ${name})
  foreach(dep ${L_PUBLIC})
    string(REPLACE "velmora_" "" dep ${dep})
    get_property(dep_allowed GLOBAL PROPERTY VELMORA_LAYER_PUBLIC_${dep})
    list(APPEND public ${dep} ${dep_allowed})
  endforeach()
  list(REMOVE_DUPLICATES public)
  set_property(GLOBAL PROPERTY VELMORA_LAYER_PUBLIC_${name} ${public})
  list(TRANSFORM L_PROGRAMS PREPEND ${CMAKE_SOURCE_DIR}/src/${name}/)
  set(files ${L_SOURCES} ${L_PROGRAMS})
  set_property(GLOBAL APPEND PROPERTY VELMORA_LAYER_FILES ${files})
  set_property(GLOBAL APPEND PROPERTY VELMORA_LAYERS ${name})
  string(REPLACE ";" "," allowed "${allowed}")
  string(REPLACE ";" "," files "${files}")
  set_property(GLOBAL APPEND PROPERTY VELMORA_LAYER_CHECKS "${name}:${allowed}:${files}")
endfunction()

# What the include roots cannot see: a path that climbs out of its folder
# ("../"), SDL, curl or iconv anywhere but in the platform, and a header of
# a layer not linked in a header that no source includes yet. Checked
# before every layer is built and again whenever a layer's file changes; a
# finding fails the build.
function(velmora_layer_check)
  get_property(checks GLOBAL PROPERTY VELMORA_LAYER_CHECKS)
  get_property(files GLOBAL PROPERTY VELMORA_LAYER_FILES)
  set(list_file ${CMAKE_BINARY_DIR}/layers/checks.txt)
  string(REPLACE ";" "\n" text "${checks}")
  file(WRITE ${list_file}.in "${text}\n")
  configure_file(${list_file}.in ${list_file} COPYONLY)
  set(stamp ${CMAKE_BINARY_DIR}/layers/check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DCHECKS=${list_file} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    DEPENDS ${files} ${list_file} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking what each layer includes" VERBATIM)
  add_custom_target(layer_check ALL DEPENDS ${stamp})
  # Every layer is checked before it is built.
  get_property(layers GLOBAL PROPERTY VELMORA_LAYERS)
  foreach(layer ${layers})
    get_target_property(type velmora_${layer} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(velmora_${layer} layer_check)
    endif()
  endforeach()
endfunction()
