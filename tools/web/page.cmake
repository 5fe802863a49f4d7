# The browser build's products: the page in site/ (plain static files: the
# page, the program and the sounds packed beside it, ready for any web host),
# and the scripted game of the frame tests, run under node.

# The sounds made by our synthesizer into data/ (tools/setup does that), packed
# into site/quillorb.data, which the page loads before the game starts.
set(sound_names beewarp bhit bhit1 bround endwave flyaway gstart hscore hypersp lswarm sbdie sbhit shipdie shot1
                sswarm techno1 techno2 techno3 techno4)
set(sounds "")
set(sound_packing "")
foreach(name ${sound_names})
  list(APPEND sounds ${CMAKE_SOURCE_DIR}/data/${name}.ogg)
  list(APPEND sound_packing "--preload-file ${CMAKE_SOURCE_DIR}/data/${name}.ogg@data/${name}.ogg")
endforeach()

set(site ${CMAKE_BINARY_DIR}/site)
add_executable(quillorb game/main.cpp platform/web_platform.cpp)
target_link_libraries(quillorb PRIVATE quillorb_game)
# Asyncify lets present() and delay() give the browser its turn in the middle
# of the game's own loops.
string(JOIN " " page_link_flags -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH -sENVIRONMENT=web
       -sEXPORTED_RUNTIME_METHODS=FS
       ${sound_packing})
set_target_properties(quillorb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site} LINK_FLAGS "${page_link_flags}"
                                          LINK_DEPENDS "${sounds}")
configure_file(${CMAKE_SOURCE_DIR}/tools/web/index.html ${site}/index.html COPYONLY)

# Under node, with the real file system: the frames pinned by the native tests.
add_executable(quillorb_framehashes tests/web/framehashes.cpp tests/framescript.cpp tests/support.cpp)
target_link_libraries(quillorb_framehashes PRIVATE quillorb_game)
target_compile_definitions(quillorb_framehashes PRIVATE QUILLORB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(quillorb_framehashes PROPERTIES LINK_FLAGS "-sNODERAWFS -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH")

# Under node too, `quillorb --verify`'s own playback: the replay files named
# on its command line.
add_executable(quillorb_verify tools/web/verify.cpp)
target_link_libraries(quillorb_verify PRIVATE quillorb_game)
set_target_properties(quillorb_verify PROPERTIES LINK_FLAGS "-sNODERAWFS -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH")

# The browser tests (tests/web/run.mjs) and the pinned frames under node; the
# browser test watches the game in real time, so it runs alone.
enable_testing()
add_test(NAME web_frames COMMAND node --no-experimental-fetch $<TARGET_FILE:quillorb_framehashes>)
# The replays of real games that the native build verifies, verified here: the
# same scores, frame counts and frame hashes.
file(GLOB replay_fixtures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/replays/*.qbr)
add_test(NAME web_replays COMMAND node --no-experimental-fetch $<TARGET_FILE:quillorb_verify> ${replay_fixtures}
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
add_test(NAME web_browser COMMAND node ${CMAKE_SOURCE_DIR}/tests/web/run.mjs ${site} ${QUILLORB_HOST_BUILD}/quillorb_shots
                                  ${CMAKE_SOURCE_DIR})
set_tests_properties(web_browser PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
