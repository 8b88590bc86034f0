# Runs at install time, after the tool is in place: writes the desktop entry naming the installed
# program by the prefix of this install (which `cmake --install --prefix` may set anew, unlike the
# prefix configured at build time), and the link bin/sorixupdater that puts the tool on PATH.
#
# Set before: SORIX_DESKTOP_TEMPLATE (the entry, with @SORIX_DESKTOP_EXEC@ left to fill),
# SORIX_DESKTOP_DEST (entry's folder, relative to the prefix), SORIX_DESKTOP_ID, SORIX_BIN_DIR
# (relative), SORIX_PROGRAM (the installed executable, relative to the prefix).
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(destdir "$ENV{DESTDIR}")

# The link in bin/ is relative, so the installed tree can move; the tool finds its files beside
# the executable the link resolves to.
set(link "${prefix}/${SORIX_BIN_DIR}/${SORIX_DESKTOP_ID}")
get_filename_component(link_dir "${link}" DIRECTORY)
file(RELATIVE_PATH link_target "${link_dir}" "${prefix}/${SORIX_PROGRAM}")
file(MAKE_DIRECTORY "${destdir}${link_dir}")
file(REMOVE "${destdir}${link}")
file(CREATE_LINK "${link_target}" "${destdir}${link}" SYMBOLIC)
message(STATUS "Installing: ${destdir}${link} -> ${link_target}")

# The Exec key quotes the program: inside quotes a backslash, double quote, backtick and dollar
# sign are escaped with a backslash, and the file format escapes each backslash once more; a
# percent sign is doubled so that it is no field code.
set(exec "${prefix}/${SORIX_PROGRAM}")
string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
string(REPLACE "\"" "\\\\\"" exec "${exec}")
string(REPLACE "`" "\\\\`" exec "${exec}")
string(REPLACE "$" "\\\\$" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(SORIX_DESKTOP_EXEC "\"${exec}\"")
set(entry "${destdir}${prefix}/${SORIX_DESKTOP_DEST}/${SORIX_DESKTOP_ID}.desktop")
configure_file("${SORIX_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
message(STATUS "Installing: ${entry}")
