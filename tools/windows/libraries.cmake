# The libraries of the Windows build: the four codecs compiled from Debian's
# sources as the browser build compiles them, libvorbis's encoder for the
# tests' own sounds, and SDL2.dll, built once from Debian's source of SDL2
# by tools/windows/sdl2 into QUILLORB_SDL2. They take the names the native
# build's pkg-config modules have, so that the targets are made alike.
include(${CMAKE_CURRENT_LIST_DIR}/../debian/libraries.cmake)

quillorb_library(vorbisenc libvorbis/lib vorbisenc.c)
target_include_directories(vorbisenc PRIVATE ${QUILLORB_DEBIAN_SOURCES}/libvorbis/lib)
target_link_libraries(vorbisenc PUBLIC vorbisfile)
add_library(PkgConfig::VORBISENC ALIAS vorbisenc)
# Their headers are compiled as the system's are natively, without our warnings.
set_target_properties(zlib png ogg vorbisfile vorbisenc PROPERTIES SYSTEM ON)

set(QUILLORB_SDL2 "" CACHE PATH "SDL2 built for Windows (tools/windows/sdl2 prints where)")
if(NOT EXISTS "${QUILLORB_SDL2}/bin/SDL2.dll")
  message(FATAL_ERROR "The Windows build needs -DQUILLORB_SDL2=<folder> (tools/setup --windows makes it)")
endif()
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL2 INTERFACE ${QUILLORB_SDL2}/include/SDL2)
target_link_libraries(PkgConfig::SDL2 INTERFACE ${QUILLORB_SDL2}/lib/libSDL2.dll.a)

find_package(Threads REQUIRED)
list(APPEND quillorb_libraries Threads::Threads)

# The program and the tests need SDL2.dll and Windows alone: the C++ and
# threads runtimes are linked in. No link time in them: a release holds the
# same bytes whenever it is built.
add_link_options(-static -Wl,--no-insert-timestamp)
