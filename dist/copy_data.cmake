# Copies the data folder's files (dist/release-manifest.txt) from SOURCE into
# DESTINATION/data; fails when one is missing.
# usage: cmake -DSOURCE=dir -DDESTINATION=dir -P copy_data.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/release_manifest.cmake)
set(files "")
foreach(name IN LISTS KVEX_RELEASE_DATA)
  if(NOT EXISTS "${SOURCE}/${name}")
    message(FATAL_ERROR "no demo data in ${SOURCE} (${name} is missing): build the native program first (cmake --build build)")
  endif()
  list(APPEND files "${SOURCE}/${name}")
endforeach()
file(COPY ${files} DESTINATION "${DESTINATION}/data")
