# Copies the data folder SOURCE into DESTINATION/data; fails when it is missing.
# usage: cmake -DSOURCE=dir -DDESTINATION=dir -P copy_data.cmake
if(NOT EXISTS "${SOURCE}/sleeping.mod")
  message(FATAL_ERROR "no demo data in ${SOURCE}: build the native program first (cmake --build build)")
endif()
file(COPY "${SOURCE}/" DESTINATION "${DESTINATION}/data")
