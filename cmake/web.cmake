# The browser build (target web, make web): web/ configured as a project of
# its own with Emscripten's toolchain when Debian's emscripten is installed,
# its files in build/web/. Not part of the default build (playing needs no
# emscripten); make test builds it and its tests run the wasm programs in
# node. The sanitizer pass leaves it out: the wasm build has no sanitizers.
find_program(EMCC_PROGRAM emcc)
find_program(NODE_PROGRAM NAMES node nodejs)
find_file(EMSCRIPTEN_TOOLCHAIN Emscripten.cmake PATHS /usr/share/emscripten/cmake/Modules/Platform NO_DEFAULT_PATH)
set(VELMORA_WEB_DIR ${CMAKE_BINARY_DIR}/web)

if(NOT EMCC_PROGRAM OR NOT NODE_PROGRAM OR NOT EMSCRIPTEN_TOOLCHAIN OR VELMORA_SANITIZE)
  set(VELMORA_WEB OFF)
  if(NOT VELMORA_SANITIZE)
    set(why "No emscripten (Debian's emscripten package, which scripts/install-deps.sh installs): no browser build")
    message(STATUS "${why}")
    add_custom_target(web COMMAND ${CMAKE_COMMAND} -E echo "${why}")
  endif()
  return()
endif()
set(VELMORA_WEB ON)

# emcc's JavaScript passes need Debian's node modules (acorn); node runs the
# programs it makes without reaching for the network.
set(VELMORA_NODE_PATH /usr/share/nodejs)
set(VELMORA_NODE ${NODE_PROGRAM} --no-experimental-fetch)
set(web_env ${CMAKE_COMMAND} -E env NODE_PATH=${VELMORA_NODE_PATH})

get_target_property(web_rules_sources velmora_rules SOURCES)
string(REPLACE ";" "|" web_rules_sources "${web_rules_sources}")
# The game above the rules: every layer's files, but the machine's parts
# the browser brings its own of (the window, SDL_image, SDL_ttf and iconv,
# curl, processes) and what the web build compiles on its own (the glyph set).
get_property(web_layers GLOBAL PROPERTY VELMORA_LAYERS)
list(REMOVE_ITEM web_layers rules)
set(web_game_sources)
foreach(layer ${web_layers})
  get_target_property(type velmora_${layer} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(files velmora_${layer} SOURCES)
    list(APPEND web_game_sources ${files})
  endif()
endforeach()
list(FILTER web_game_sources INCLUDE REGEX "\\.cpp$")
list(FILTER web_game_sources EXCLUDE REGEX
  "/platform/(backend_window|machine_image|machine_text|glyph_build|glyph_set|http|process)\\.cpp$")
string(REPLACE ";" "|" web_game_sources "${web_game_sources}")

# zlib and libzip from Debian's source packages (no emscripten port builds
# offline), fetched once into the build folder.
set(VELMORA_WEB_SOURCES ${CMAKE_BINARY_DIR}/web-sources)
add_custom_command(OUTPUT ${VELMORA_WEB_SOURCES}/libzip/lib/zip.h
  COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/web-sources.sh ${VELMORA_WEB_SOURCES}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/web-sources.sh
  COMMENT "zlib and libzip sources for the browser" VERBATIM)
add_custom_target(web_sources DEPENDS ${VELMORA_WEB_SOURCES}/libzip/lib/zip.h)

# The glyph set the browser draws text with, drawn here by the native font
# (SDL_ttf) with the native converter's CP932 table, beside the web build.
add_executable(velmora-glyphs ${CMAKE_SOURCE_DIR}/tools/glyphs/glyphs.cpp)
target_link_libraries(velmora-glyphs PRIVATE velmora_platform)
target_compile_options(velmora-glyphs PRIVATE ${VELMORA_WARNINGS})
set_target_properties(velmora-glyphs PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
file(GLOB_RECURSE web_text_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h
  ${CMAKE_SOURCE_DIR}/assets/stories/*.txt)
set(VELMORA_GLYPH_FILE ${VELMORA_WEB_DIR}/data/glyphs.bin)
add_custom_command(OUTPUT ${VELMORA_GLYPH_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORA_WEB_DIR}/data
  COMMAND velmora-glyphs ${CMAKE_SOURCE_DIR} ${VELMORA_GLYPH_FILE}
  DEPENDS velmora-glyphs ${web_text_sources}
  COMMENT "Glyph set for the browser" VERBATIM)
add_custom_target(web_glyphs DEPENDS ${VELMORA_GLYPH_FILE})

include(ExternalProject)
ExternalProject_Add(web
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/web
  BINARY_DIR ${CMAKE_BINARY_DIR}/web-build
  LIST_SEPARATOR |
  CMAKE_COMMAND ${web_env} ${CMAKE_COMMAND}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${EMSCRIPTEN_TOOLCHAIN}
    -DCMAKE_BUILD_TYPE=Release
    -DVELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DVELMORA_RULES_SOURCES=${web_rules_sources}
    -DVELMORA_WEB_DIR=${VELMORA_WEB_DIR}
    -DVELMORA_NODE_PATH=${VELMORA_NODE_PATH}
    -DVELMORA_GAME_SOURCES=${web_game_sources}
    -DVELMORA_WEB_SOURCES=${VELMORA_WEB_SOURCES}
    -DVELMORA_CONTENT_DIR=${CONTENT_GAME_DIR}
    -DVELMORA_GLYPH_FILE=${VELMORA_GLYPH_FILE}
    -DVELMORA_VERSION=${PROJECT_VERSION}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  EXCLUDE_FROM_ALL ON)
add_dependencies(web web_glyphs web_sources game_content)

# The folder velmora-rankd serves at /play/ (--web build/web/site, and the
# package's own): the page's files from play/ named by their bytes, with
# gzip and brotli siblings. Made once the source tree has a page.
set(VELMORA_WEB_SITE_DIR ${VELMORA_WEB_DIR}/site)
if(EXISTS ${CMAKE_SOURCE_DIR}/web/index.html)
  find_program(BROTLI_PROGRAM brotli)
  set(publish_brotli)
  if(BROTLI_PROGRAM)
    set(publish_brotli --brotli ${BROTLI_PROGRAM})
  endif()
  ExternalProject_Add_Step(web publish
    COMMAND $<TARGET_FILE:velmora-web-publish> ${publish_brotli} ${VELMORA_WEB_DIR}/play ${VELMORA_WEB_SITE_DIR}
    COMMENT "The served folder of the browser build"
    DEPENDEES build
    ALWAYS TRUE)
  add_dependencies(web velmora-web-publish)
endif()

if(VELMORA_TESTS)
  # The web build is the first test of the suite, run beside the others
  # (ctest starts the costliest first): much of it waits on emcc's python
  # and node steps, which leaves the tests room, where building it before
  # the suite kept the machine half idle. The tests of the build need it
  # (WEB_TEST_PROPERTIES); ctest starts it also when one of them is asked for alone.
  add_test(NAME WebBuild COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target web --parallel ${CPU_SLOTS})
  set_tests_properties(WebBuild PROPERTIES FIXTURES_SETUP web_build TIMEOUT 1800 COST 10000 RESOURCE_GROUPS cpu:1)
  set(WEB_TEST_PROPERTIES FIXTURES_REQUIRED web_build TIMEOUT 300 RESOURCE_GROUPS cpu:1)

  # The same program natively, for the test below to compare with.
  add_executable(velmora-picture-digest ${CMAKE_SOURCE_DIR}/web/picture_digest.cpp)
  target_link_libraries(velmora-picture-digest PRIVATE velmora_platform)
  target_compile_options(velmora-picture-digest PRIVATE ${VELMORA_WARNINGS})
  # The browser's decoder gives every picture of the game the native pixels.
  add_test(NAME WebPicturesDecodeToTheNativePixels
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/web/pictures_test.sh $<TARGET_FILE:velmora-picture-digest>
      ${VELMORA_WEB_DIR}/node/picture-digest.js ${GAME_DIR}/data/img ${VELMORA_NODE})
  set_tests_properties(WebPicturesDecodeToTheNativePixels PROPERTIES ${WEB_TEST_PROPERTIES})

  # Every text of the game drawn in wasm from the glyph set, and converted
  # to CP932 and back, gives the native pixels and bytes.
  add_executable(velmora-text-digest ${CMAKE_SOURCE_DIR}/web/text_digest.cpp)
  target_link_libraries(velmora-text-digest PRIVATE velmora_platform)
  target_compile_options(velmora-text-digest PRIVATE ${VELMORA_WARNINGS})
  add_test(NAME WebTextDrawsTheNativePixels
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/web/texts_test.sh $<TARGET_FILE:velmora-text-digest>
      ${VELMORA_WEB_DIR}/node/text-digest.js ${CMAKE_SOURCE_DIR} ${VELMORA_GLYPH_FILE} ${VELMORA_NODE})
  set_tests_properties(WebTextDrawsTheNativePixels PROPERTIES ${WEB_TEST_PROPERTIES})

  # The 64 replays played by the wasm rules end where the native rules end.
  add_test(NAME WebReplaysEndInNativeStates
    COMMAND ${VELMORA_NODE} ${VELMORA_WEB_DIR}/node/replay-player.js
      --expect ${CMAKE_SOURCE_DIR}/tests/replay_runner/rules_final_states.txt
      ${GAME_DIR}/data2 ${CMAKE_SOURCE_DIR}/tests/replays)
  set_tests_properties(WebReplaysEndInNativeStates PROPERTIES ${WEB_TEST_PROPERTIES})
  # velmora-verify in wasm gives the native verdicts.
  add_test(NAME WebVerifyGivesNativeVerdicts
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/web/verify_test.sh ${CMAKE_SOURCE_DIR} ${GAME_DIR}
      $<TARGET_FILE:velmora-verify> $<TARGET_FILE:velmora-headless> ${VELMORA_WEB_DIR}/node/velmora-verify.js
      ${VELMORA_NODE})
  set_tests_properties(WebVerifyGivesNativeVerdicts PROPERTIES ${WEB_TEST_PROPERTIES})

  if(EXISTS ${CMAKE_SOURCE_DIR}/web/index.html)
    # The game's own page served by velmora-rankd, in headless Chromium.
    add_test(NAME WebSiteLoadsFromRankd
      COMMAND test_rankd --gtest_filter=BrowserPlay.ThePageLoadsFromTheServerWithNoConsoleError)
    set_tests_properties(WebSiteLoadsFromRankd PROPERTIES ${WEB_TEST_PROPERTIES}
      ENVIRONMENT VELMORA_WEB_SITE=${VELMORA_WEB_SITE_DIR})
  endif()

  # The game in a page, in headless Chromium, against the native runner.
  find_package(GTest REQUIRED)
  set(VELMORA_PROGRAM_velmora-headless $<TARGET_FILE:velmora-headless>)
  velmora_test(test_web_play CONTENT WEB COST 200 LAYERS platform
    SOURCES ${CMAKE_SOURCE_DIR}/tests/web/play_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/chromium.cpp
    RUNS velmora-headless)
  target_include_directories(test_web_play PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(test_web_play PRIVATE PLAY_DIR="${VELMORA_WEB_DIR}/play")
endif()
