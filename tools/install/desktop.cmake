# Writes the desktop entry when the game is installed: only then is the prefix
# known for sure (cmake --install --prefix may change it), and the entry starts
# the launcher by its full path, whether or not that bin/ is on the PATH.
# Set before this runs: quillorb_bindir, quillorb_appsdir, quillorb_desktopin.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(exec "${prefix}/${quillorb_bindir}/quillorb")

# The path is quoted, as the desktop entry rules want for a path with spaces:
# inside the quotes " ` $ and \ take a backslash, the file's own escaping then
# doubles every backslash, and a % is written %%.
string(REPLACE "\\" "\\\\" exec "${exec}")
foreach(c "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" exec "${exec}")
endforeach()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(exec "\"${exec}\"")

set(entry "$ENV{DESTDIR}${prefix}/${quillorb_appsdir}/quillorb.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${quillorb_desktopin}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
