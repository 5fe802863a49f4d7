# The Windows program and its tests, run under wine (the toolchain's
# emulator). Included by CMakeLists.txt in the Windows build, after the game
# and the SDL backend; the rest of that file is Linux's.

# The system's own libraries: the known folders and the timer resolution.
target_link_libraries(quillorb_platform PUBLIC shell32 ole32)
target_link_libraries(quillorb_sdl PUBLIC winmm)

# A GUI program: no console window opens when a player starts it. SDL2.dll is
# put beside it, as it is in the release.
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillorb.manifest.in ${CMAKE_BINARY_DIR}/quillorb.manifest @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillorb.rc.in ${CMAKE_BINARY_DIR}/quillorb.rc @ONLY)
target_sources(quillorb PRIVATE ${CMAKE_BINARY_DIR}/quillorb.rc)
set_target_properties(quillorb PROPERTIES WIN32_EXECUTABLE ON)
add_custom_command(TARGET quillorb POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILLORB_SDL2}/bin/SDL2.dll $<TARGET_FILE_DIR:quillorb>)

if(NOT QUILLORB_TESTS)
  return()
endif()
enable_testing()

# GoogleTest from Debian's source of it, compiled for Windows here.
set(INSTALL_GTEST OFF)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

# The unit and game tests, but for the few that test Linux's own ways (its
# signals, fork, file modes and descriptors); tests/windows/ has the Windows
# side's. Under wine a file name is seen from drive Z:, the whole Unix tree.
file(GLOB windows_test_sources CONFIGURE_DEPENDS tests/*.cpp tests/windows/*.cpp)
list(FILTER windows_test_sources EXCLUDE REGEX "tests/(files|reliability|sdl)_test\\.cpp$")
add_executable(quillorb_tests ${windows_test_sources})
target_link_libraries(quillorb_tests PRIVATE quillorb_game quillorb_sdl vorbisenc gtest gtest_main)
target_compile_definitions(quillorb_tests PRIVATE QUILLORB_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}"
                           QUILLORB_PROGRAM="Z:$<TARGET_FILE:quillorb>")
add_dependencies(quillorb_tests quillorb)
target_precompile_headers(quillorb_tests PRIVATE <gtest/gtest.h>)

# One wine process for them all: wine takes a moment to start each.
add_test(NAME windows_tests COMMAND quillorb_tests WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(windows_tests PROPERTIES LABELS windows TIMEOUT 900)

# The command line and the real program under wine; the native build draws
# the reference frames and verifies the replays the way they should come out.
add_test(NAME windows_command_line
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/cli.sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quillorb>
                 ${QUILLORB_HOST_BUILD}/quillorb ${CMAKE_SOURCE_DIR}
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set(folder ${CMAKE_BINARY_DIR}/e2e/windows_play)
file(MAKE_DIRECTORY ${folder})
add_test(NAME windows_play
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/play.sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quillorb>
                 ${QUILLORB_HOST_BUILD}/quillorb_shots ${QUILLORB_HOST_BUILD}/quillorb
                 ${QUILLORB_HOST_BUILD}/quillorb_closewindow ${CMAKE_SOURCE_DIR}
         WORKING_DIRECTORY ${folder})
# The installer, installed, used and uninstalled under wine.
set(folder ${CMAKE_BINARY_DIR}/e2e/windows_installer)
file(MAKE_DIRECTORY ${folder})
add_test(NAME windows_installer
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/installer.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:quillorb> ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION} ${QUILLORB_HOST_BUILD}/quillorb_closewindow
         WORKING_DIRECTORY ${folder})
set_tests_properties(windows_command_line PROPERTIES LABELS windows TIMEOUT 300)
set_tests_properties(windows_installer PROPERTIES LABELS "windows;e2e" RUN_SERIAL TRUE TIMEOUT 900)
set_tests_properties(windows_play PROPERTIES LABELS "windows;e2e" RUN_SERIAL TRUE TIMEOUT 900)
