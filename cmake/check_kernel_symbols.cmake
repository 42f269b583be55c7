# The row-kernel objects (rows_sse2, rows_avx2, compiled for their own
# instruction sets) may give other objects nothing but their kernel tables:
# any other symbol they define with external or weak linkage (an inline
# function emitted out of line, as at -O0) is code for that instruction set
# that the linker may pick for a baseline caller of the same function too.
# Fails, naming the symbols, when one is there.
#
# cmake -DNM=nm "-DOBJECTS=a.o|b.o|..." -P check_kernel_symbols.cmake
# (OBJECTS: the objects of the library, separated by |; others are passed over)

# The kernel tables, and the ODR indicators AddressSanitizer adds beside a global.
set(allowed "^(_ZN4fast8sse2RowsE|_ZN4fast8avx2RowsE|__odr_asan\\.[A-Za-z0-9_.]+)$")

string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
set(bad "")
foreach(object IN LISTS objects)
  if(NOT object MATCHES "rows_(sse2|avx2)\\.cpp\\.o(bj)?$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${NM}" --defined-only -P "${object}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not list ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # POSIX form: name, type, value, size. Upper case types are external;
    # u is a unique global, v and w weak.
    if(NOT line MATCHES "^([^ ]+) ([A-Zuvw])( |$)")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(type "${CMAKE_MATCH_2}")
    if(NOT name MATCHES "${allowed}")
      list(APPEND bad "${name}")
      message(STATUS "${object}: ${name} (${type})")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no row-kernel objects among: ${OBJECTS}")
endif()
if(bad)
  find_program(CXXFILT c++filt)
  if(CXXFILT)
    execute_process(COMMAND "${CXXFILT}" ${bad} OUTPUT_VARIABLE names)
    string(STRIP "${names}" names)
    string(REPLACE "\n" ", " names "${names}")
  else()
    string(REPLACE ";" ", " names "${bad}")
  endif()
  message(FATAL_ERROR "the row kernels define symbols other objects can link to: ${names}. A shared inline "
                      "helper that a kernel calls must be [[gnu::always_inline]] (see effects/fast/rows.h).")
endif()
message(STATUS "${checked} row-kernel objects define nothing external but their kernel tables")
