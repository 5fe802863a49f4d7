# The platform's files, a list for each of its rooms, for the game's build and
# the fuzzers' (tools/fuzz/CMakeLists.txt). Set `platform_system` first: the
# folder of the system's own files, posix (Linux, and the browser where it
# applies) or windows.
set(platform_room ${CMAKE_CURRENT_LIST_DIR})

# The seam and the services every backend shares.
set(platform_shared_sources files.cpp input.cpp ogg.cpp pacing.cpp sound.cpp tape.cpp trig.cpp)
list(TRANSFORM platform_shared_sources PREPEND ${platform_room}/)

# The software renderer, its font and its pictures. Its painting is written
# with SSE2 intrinsics. GCC's straight-line vectorizer would also merge
# neighbouring 64-bit fields written one by one (a row's run, its source
# point) into 16-byte loads, which then wait until both writes are done
# instead of taking their values as written: it is kept out of the room.
set(platform_render_sources font.cpp image.cpp outline.cpp overlap.cpp png.cpp render.cpp)
list(TRANSFORM platform_render_sources PREPEND ${platform_room}/render/)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${platform_render_sources} PROPERTIES COMPILE_OPTIONS -fno-tree-slp-vectorize)
endif()

# The system's files and console, in every build; Windows' also convert its
# UTF-16. The clock and the frame wait serve the desktop's backend alone: the
# browser's clock is the page's.
set(platform_system_sources files.cpp console.cpp)
if(platform_system STREQUAL "windows")
  list(APPEND platform_system_sources text.cpp)
endif()
list(TRANSFORM platform_system_sources PREPEND ${platform_room}/system/${platform_system}/)
set(platform_clock_sources ${platform_room}/system/${platform_system}/clock.cpp)

# The backends: headless for the tests and the verifier, SDL for the desktop,
# the page for the browser.
set(platform_headless_sources ${platform_room}/backends/headless.cpp)
set(platform_sdl_sources window.cpp present.cpp pads.cpp probe.cpp ${platform_system}/closing.cpp
                         ${platform_system}/probe.cpp)
list(TRANSFORM platform_sdl_sources PREPEND ${platform_room}/backends/sdl/)
list(APPEND platform_sdl_sources ${platform_clock_sources})
set(platform_web_sources ${platform_room}/backends/web/page.cpp)
