# The browser build's products: the page in site/ (plain static files: the
# page, the program and the sounds beside it, ready for any web host), and the
# scripted game of the frame tests and the replay checker, run under node.

# The sounds made by our synthesizer into data/ (tools/setup does that), named
# as the game lists them: its effects in game/media.cpp, its music tracks in
# game/sound.cpp, the title's last. The page fetches the effects and the
# title's track (which the logo plays) before the game starts, and the tracks
# of the waves while it runs, in the order the game first plays them, which
# is the order of its list.
function(game_sounds file out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${file})
  file(READ ${CMAKE_SOURCE_DIR}/${file} text)
  string(REGEX MATCHALL "\"[a-z0-9]+\\.ogg\"" names "${text}")
  list(TRANSFORM names REPLACE "\"([a-z0-9]+)\\.ogg\"" "\\1")
  set(${out} ${names} PARENT_SCOPE)
endfunction()
game_sounds(game/media.cpp effects)
game_sounds(game/sound.cpp tracks)
list(POP_BACK tracks title)
set(first_sounds ${effects} ${title})
set(later_sounds ${tracks})
set(sounds "")
foreach(name ${first_sounds} ${later_sounds})
  list(APPEND sounds ${CMAKE_SOURCE_DIR}/data/${name}.ogg)
endforeach()

set(site ${CMAKE_BINARY_DIR}/site)
add_executable(quillorb game/main.cpp ${platform_web_sources})
target_link_libraries(quillorb PRIVATE quillorb_game)
# Asyncify lets present() and delay() give the browser its turn in the middle
# of the game's own loops.
string(JOIN " " page_link_flags -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH -sENVIRONMENT=web
       -sEXPORTED_RUNTIME_METHODS=FS,addRunDependency,removeRunDependency)
set_target_properties(quillorb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site} LINK_FLAGS "${page_link_flags}")
# The page and the sounds beside the program (tools/web/site.cmake).
string(JOIN "," first_list ${first_sounds})
string(JOIN "," later_list ${later_sounds})
add_custom_command(
  OUTPUT ${site}/index.html
  COMMAND ${CMAKE_COMMAND} -DSITE=${site} -DTEMPLATE=${CMAKE_SOURCE_DIR}/tools/web/index.html
          -DDATA=${CMAKE_SOURCE_DIR}/data -DFIRST=${first_list} -DLATER=${later_list}
          -P ${CMAKE_SOURCE_DIR}/tools/web/site.cmake
  DEPENDS quillorb ${CMAKE_SOURCE_DIR}/tools/web/index.html ${CMAKE_SOURCE_DIR}/tools/web/site.cmake ${sounds}
  COMMENT "Writing the page"
  VERBATIM)
add_custom_target(site ALL DEPENDS ${site}/index.html)

# Under node, with the real file system: the frames pinned by the native tests.
add_executable(quillorb_framehashes tests/web/framehashes.cpp tests/framescript.cpp tests/support.cpp)
target_link_libraries(quillorb_framehashes PRIVATE quillorb_game)
target_compile_definitions(quillorb_framehashes PRIVATE QUILLORB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# Compiled as they load, so that node reads the .wasm from the disk instead
# of fetching it (which node 18 and later would try, and fail).
set(node_link_flags "-sNODERAWFS -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH -sWASM_ASYNC_COMPILATION=0")
set_target_properties(quillorb_framehashes PROPERTIES LINK_FLAGS "${node_link_flags}")

# Under node too, `quillorb --verify`'s own playback: the replay files named
# on its command line.
add_executable(quillorb_verify tools/web/verify.cpp)
target_link_libraries(quillorb_verify PRIVATE quillorb_game)
set_target_properties(quillorb_verify PROPERTIES LINK_FLAGS "${node_link_flags}")

# The browser tests (tests/web/run.mjs) and the pinned frames under node; the
# browser test watches the game in real time, so it runs alone.
enable_testing()
add_test(NAME web_frames COMMAND node $<TARGET_FILE:quillorb_framehashes>)
# The replays of real games that the native build verifies, verified here: the
# same scores, frame counts and frame hashes.
file(GLOB replay_fixtures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/replays/*.qbr)
add_test(NAME web_replays COMMAND node $<TARGET_FILE:quillorb_verify> ${replay_fixtures}
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
add_test(NAME web_browser COMMAND node ${CMAKE_SOURCE_DIR}/tests/web/run.mjs ${site} ${QUILLORB_HOST_BUILD}/quillorb_shots
                                  ${CMAKE_SOURCE_DIR})
set_tests_properties(web_browser PROPERTIES RUN_SERIAL TRUE TIMEOUT 900)
# The page served by the native build's hall of fame server: games sent from
# it, watched from the board (tests/web/hall.mjs); it watches games in real
# time too.
add_test(NAME web_hall COMMAND node ${CMAKE_SOURCE_DIR}/tests/web/hall.mjs ${site} ${QUILLORB_HOST_BUILD}/quillorb-server
                               ${CMAKE_SOURCE_DIR})
set_tests_properties(web_hall PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
