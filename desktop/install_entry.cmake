# Writes and installs the desktop entry once the prefix is known (cmake
# --install --prefix runs it): Exec names the installed program, Path the
# folder of the installed data, so that a data/ folder in the home directory,
# where a desktop starts programs, is not taken for the demo's.
# Set before it: KVEX_ENTRY_IN (the template), KVEX_ENTRY_DIR (a folder of
# the build tree for the written entry), KVEX_APP_ID, KVEX_BINDIR,
# KVEX_DATADIR (as configured, relative to the prefix or absolute).
foreach(dir KVEX_BINDIR KVEX_DATADIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

# A value of the entry: backslashes doubled.
function(entry_value out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Exec's program: quoted where it holds more than letters, digits and /._+-,
# with " ` $ \ escaped inside the quotes; then a value, and % written %%.
set(program "${KVEX_BINDIR}/kvex2000")
if(program MATCHES "[^A-Za-z0-9/._+-]")
  string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" program "${program}")
  set(program "\"${program}\"")
endif()
entry_value(program "${program}")
string(REPLACE "%" "%%" KVEX_EXEC "${program}")
entry_value(KVEX_PATH "${KVEX_DATADIR}/kvex2000")

# A folder of its own for each prefix: installs into two prefixes may run at once.
string(SHA1 tag "${CMAKE_INSTALL_PREFIX}")
set(entry "${KVEX_ENTRY_DIR}/${tag}/${KVEX_APP_ID}.desktop")
configure_file("${KVEX_ENTRY_IN}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${KVEX_DATADIR}/applications" TYPE FILE FILES "${entry}")
