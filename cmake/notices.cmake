# The notices of the third-party parts in a release archive
# (scripts/notices.py), and the record of what the archive's program was
# linked from, against which scripts/test-release.py checks them.
#
#   KVEX_NOTICE_ROOT  the Debian system whose packages hold the runtime
#                     libraries the compiler links (libstdc++, libgcc, the C
#                     library's start-up files, mingw-w64's): their notices
#                     are those packages' copyright files. The compiler's
#                     sysroot when there is one, else this machine.

if(CMAKE_SYSROOT)
  set(kvex_default_notice_root "${CMAKE_SYSROOT}")
else()
  set(kvex_default_notice_root "/")
endif()
set(KVEX_NOTICE_ROOT "${kvex_default_notice_root}" CACHE PATH
    "the Debian system of the runtime libraries whose copyright files are their notices")

# kvex_notices_target(TARGET PLATFORM FOLDER DIR | SINGLE FILE): the target
# TARGET writes the notices of PLATFORM (linux, win32 or web) afresh, a
# NAME.txt for each part in DIR or all in FILE. The source packages'
# files come from the third-party cache (KVEX_CACHE_DIR, fetched once).
function(kvex_notices_target target platform)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FOLDER;SINGLE" "")
  set(command ${PROJECT_SOURCE_DIR}/scripts/notices.py ${platform} --root "${KVEX_NOTICE_ROOT}")
  if(arg_FOLDER)
    list(APPEND command --folder "${arg_FOLDER}")
  else()
    list(APPEND command --single "${arg_SINGLE}")
  endif()
  # The compiler as it links, so that it names the runtime libraries it takes.
  list(APPEND command --compiler "${CMAKE_CXX_COMPILER}")
  if(CMAKE_CXX_COMPILER_TARGET)
    list(APPEND command "--compiler-flag=--target=${CMAKE_CXX_COMPILER_TARGET}")
  endif()
  if(CMAKE_SYSROOT)
    list(APPEND command "--compiler-flag=--sysroot=${CMAKE_SYSROOT}")
  endif()
  add_custom_target(${target} COMMAND ${command} COMMENT "the notices of the ${platform} release" VERBATIM)
endfunction()

# kvex_link_record(TARGET): the link of TARGET also writes what it took from
# which library into CMAKE_BINARY_DIR: TARGET.map, the GNU linker's map
# (every archive member it pulled in, every file it loaded), or, for
# emscripten, whose wasm-ld writes no map, TARGET.trace, the files and
# archive members wasm-ld loaded (--trace), one a line. Neither changes the
# program's bytes.
function(kvex_link_record target)
  if(EMSCRIPTEN)
    target_link_options(${target} PRIVATE "LINKER:--trace")
    # em++ passes wasm-ld's output on as its own; the launcher keeps it ($0:
    # the record, "$@": the link command).
    set_target_properties(${target} PROPERTIES CXX_LINKER_LAUNCHER
      "sh;-c;\"$@\" >\"$0\";${CMAKE_BINARY_DIR}/${target}.trace")
  else()
    target_link_options(${target} PRIVATE "LINKER:-Map=${CMAKE_BINARY_DIR}/${target}.map")
  endif()
endfunction()
