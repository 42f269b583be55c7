# Every header compiles on its own: for each header under src/ and tools/, a
# generated source that includes only that header, built with the project's
# warnings as part of the normal build, on the targets where the header
# belongs.
file(GLOB_RECURSE KVEX_HEADERS CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} src/*.h tools/*.h)
if(NOT WIN32)
  list(FILTER KVEX_HEADERS EXCLUDE REGEX "^src/platform/windows/")
endif()
if(NOT EMSCRIPTEN)
  list(FILTER KVEX_HEADERS EXCLUDE REGEX "^src/platform/web/")
endif()
if(WIN32 OR EMSCRIPTEN)
  # SDL, the capture backends, kvex-capture and the content generator are native only.
  list(FILTER KVEX_HEADERS EXCLUDE REGEX "^(src/platform/(sdl|capture)|tools/(content|capture))/")
endif()

set(KVEX_HEADER_SOURCES)
foreach(header ${KVEX_HEADERS})
  string(REGEX REPLACE "^(src|tools)/" "" included ${header})  # as the code includes it
  string(MAKE_C_IDENTIFIER ${included} name)
  set(source ${CMAKE_BINARY_DIR}/header_check/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${included}\"\n")
  list(APPEND KVEX_HEADER_SOURCES ${source})
endforeach()
add_library(kvex_header_check OBJECT ${KVEX_HEADER_SOURCES})
target_include_directories(kvex_header_check PRIVATE ${CMAKE_SOURCE_DIR}/tools)
# The include folders of libopenmpt and, natively, SDL.
target_link_libraries(kvex_header_check PRIVATE kvex_openmpt $<$<TARGET_EXISTS:kvex_sdl>:kvex_sdl>)
