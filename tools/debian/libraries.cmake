# The four codec libraries of the browser and Windows builds, compiled from
# Debian's own source packages (tools/debian/sources fetches them into
# QUILLORB_DEBIAN_SOURCES): zlib and libpng for the embedded pictures, libogg
# and libvorbisfile for the sounds. Their own build systems are not used: the
# lists below are the files each library's makefile compiles. Their code is
# not ours, so its warnings are not errors here.
set(QUILLORB_DEBIAN_SOURCES "" CACHE PATH "Debian's sources of zlib, libpng, libogg and libvorbis")
if(NOT EXISTS "${QUILLORB_DEBIAN_SOURCES}/libvorbis/lib/vorbisfile.c")
  message(FATAL_ERROR "This build needs -DQUILLORB_DEBIAN_SOURCES=<folder> (tools/setup --web or --windows fetches them)")
endif()
enable_language(C)

function(quillorb_library name folder)
  list(TRANSFORM ARGN PREPEND "${QUILLORB_DEBIAN_SOURCES}/${folder}/")
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE -w)
endfunction()

quillorb_library(zlib zlib adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c infback.c
                 inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c)
target_include_directories(zlib PUBLIC ${QUILLORB_DEBIAN_SOURCES}/zlib)

# libpng's configuration is its own prebuilt default.
configure_file(${QUILLORB_DEBIAN_SOURCES}/libpng/scripts/pnglibconf.h.prebuilt
               ${CMAKE_BINARY_DIR}/libpng/pnglibconf.h COPYONLY)
quillorb_library(png libpng png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c pngrutil.c
                 pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c)
target_include_directories(png PUBLIC ${QUILLORB_DEBIAN_SOURCES}/libpng ${CMAKE_BINARY_DIR}/libpng)
target_link_libraries(png PUBLIC zlib)

# libogg's sizes of its integer types, as its configure script finds them here.
set(INCLUDE_INTTYPES_H 1)
set(INCLUDE_STDINT_H 1)
set(INCLUDE_SYS_TYPES_H 1)
set(SIZE16 int16_t)
set(USIZE16 uint16_t)
set(SIZE32 int32_t)
set(USIZE32 uint32_t)
set(SIZE64 int64_t)
set(USIZE64 uint64_t)
configure_file(${QUILLORB_DEBIAN_SOURCES}/libogg/include/ogg/config_types.h.in
               ${CMAKE_BINARY_DIR}/libogg/ogg/config_types.h @ONLY)
quillorb_library(ogg libogg/src bitwise.c framing.c)
target_include_directories(ogg PUBLIC ${QUILLORB_DEBIAN_SOURCES}/libogg/include ${CMAKE_BINARY_DIR}/libogg)

quillorb_library(vorbisfile libvorbis/lib analysis.c bitrate.c block.c codebook.c envelope.c floor0.c floor1.c
                 info.c lookup.c lpc.c lsp.c mapping0.c mdct.c psy.c registry.c res0.c sharedbook.c smallft.c
                 synthesis.c window.c vorbisfile.c)
target_include_directories(vorbisfile PUBLIC ${QUILLORB_DEBIAN_SOURCES}/libvorbis/include
                           PRIVATE ${QUILLORB_DEBIAN_SOURCES}/libvorbis/lib)
target_link_libraries(vorbisfile PUBLIC ogg)

set(quillorb_libraries png vorbisfile)
