# Writes the desktop entry at install time, so its Exec names the program where this install put
# it (the prefix may be chosen only then: cmake --install --prefix DIR). Expects TEMPLATE and
# PROGRAM (the installed program's absolute path).
set(_exec "${PROGRAM}")
# The Desktop Entry format: a value holding reserved characters is quoted, with ", `, $ and \
# escaped inside the quotes.
if(_exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\\\\\" _exec "${_exec}")
  string(REPLACE "\"" "\\\\\"" _exec "${_exec}")
  string(REPLACE "`" "\\\\`" _exec "${_exec}")
  string(REPLACE "$" "\\\\$" _exec "${_exec}")
  set(_exec "\"${_exec}\"")
endif()
set(LUMEN_DESKTOP_EXEC "${_exec}")
set(_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/com.lumenhold.drive.desktop")
configure_file(${TEMPLATE} ${_entry} @ONLY)
message(STATUS "Installing: ${_entry}")
