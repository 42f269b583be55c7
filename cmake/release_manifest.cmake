# The release manifest, dist/release-manifest.txt, read for the builds (and by
# dist/copy_data.cmake in script mode). Including this file sets:
#   KVEX_RELEASE_MANIFEST          the manifest's path
#   KVEX_RELEASE_DATA              the data folder's file names
#   KVEX_RELEASE_ARCHIVES          the archives' file names
# and for each ARCHIVE of them:
#   KVEX_RELEASE_<ARCHIVE>_FOLDER  the folder its members are in
#   KVEX_RELEASE_<ARCHIVE>_MEMBERS their paths under the folder, data/ spelled out
#   KVEX_RELEASE_<ARCHIVE>_FILES   the file each is copied from (source: is the
#                                  source tree, binary: CMAKE_BINARY_DIR)
#   KVEX_RELEASE_<ARCHIVE>_CRLF    the members given CR LF line ends
# and offers kvex_archive_target(), which stages an archive's folder (and
# packs a zip) from these.

get_filename_component(KVEX_RELEASE_MANIFEST "${CMAKE_CURRENT_LIST_DIR}/../dist/release-manifest.txt" ABSOLUTE)
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KVEX_RELEASE_MANIFEST}")
endif()

function(_kvex_read_release_manifest)
  file(STRINGS "${KVEX_RELEASE_MANIFEST}" lines)
  set(data "")
  set(archives "")
  set(archive "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    set(where "${KVEX_RELEASE_MANIFEST}:${number}")
    if(line MATCHES "^(#.*)?$")
    elseif(line MATCHES "^data ([^ ]+)$")
      list(APPEND data "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^archive ([^ ]+) ([^ /]+)$")
      set(archive "${CMAKE_MATCH_1}")
      list(APPEND archives "${archive}")
      set(folder_${archive} "${CMAKE_MATCH_2}")
      set(members_${archive} "")
      set(from_${archive} "")
      set(crlf_${archive} "")
    elseif(line MATCHES "^ +([^ ]+) +(source|binary):([^ ]+)( +crlf)? *$")
      if(archive STREQUAL "")
        message(FATAL_ERROR "${where}: a member before any archive line: '${line}'")
      endif()
      if(CMAKE_MATCH_2 STREQUAL "source")
        set(file "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_3}")
      else()
        set(file "${CMAKE_BINARY_DIR}/${CMAKE_MATCH_3}")
      endif()
      list(APPEND members_${archive} "${CMAKE_MATCH_1}")
      list(APPEND from_${archive} "${file}")
      if(CMAKE_MATCH_4)
        list(APPEND crlf_${archive} "${CMAKE_MATCH_1}")
      endif()
    else()
      message(FATAL_ERROR "${where}: not 'data NAME', 'archive FILE FOLDER' nor an indented "
                          "'PATH source:P|binary:P [crlf]': '${line}'")
    endif()
  endforeach()

  set(KVEX_RELEASE_DATA "${data}" PARENT_SCOPE)
  set(KVEX_RELEASE_ARCHIVES "${archives}" PARENT_SCOPE)
  foreach(archive IN LISTS archives)
    set(members "")
    set(files "")
    foreach(member file IN ZIP_LISTS members_${archive} from_${archive})
      string(REGEX MATCH "/$" member_folder "${member}")
      string(REGEX MATCH "/$" file_folder "${file}")
      if(NOT member_folder STREQUAL file_folder)
        message(FATAL_ERROR "${KVEX_RELEASE_MANIFEST}: ${archive}'s ${member} from ${file}: "
                            "a folder (.../) comes from a folder, a file from a file")
      endif()
      if(member_folder)  # the data folder
        foreach(name IN LISTS data)
          list(APPEND members "${member}${name}")
          list(APPEND files "${file}${name}")
        endforeach()
      else()
        list(APPEND members "${member}")
        list(APPEND files "${file}")
      endif()
    endforeach()
    set(KVEX_RELEASE_${archive}_FOLDER "${folder_${archive}}" PARENT_SCOPE)
    set(KVEX_RELEASE_${archive}_MEMBERS "${members}" PARENT_SCOPE)
    set(KVEX_RELEASE_${archive}_FILES "${files}" PARENT_SCOPE)
    set(KVEX_RELEASE_${archive}_CRLF "${crlf_${archive}}" PARENT_SCOPE)
  endforeach()
endfunction()
_kvex_read_release_manifest()

# kvex_archive_target(TARGET ARCHIVE STAGE [ZIP] DEPENDS ...): the target TARGET
# lays out STAGE/FOLDER/ afresh, each of ARCHIVE's members copied from its file
# (with its mode); with ZIP it packs it into CMAKE_BINARY_DIR/ARCHIVE with
# scripts/pack-zip.sh (the same bytes from the same files on any machine, the
# crlf members with CR LF line ends).
function(kvex_archive_target target archive stage)
  cmake_parse_arguments(PARSE_ARGV 3 arg "ZIP" "" "DEPENDS")
  if(NOT archive IN_LIST KVEX_RELEASE_ARCHIVES)
    message(FATAL_ERROR "${archive} is no archive of ${KVEX_RELEASE_MANIFEST}")
  endif()
  set(folder "${KVEX_RELEASE_${archive}_FOLDER}")
  set(commands COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}")
  foreach(member file IN ZIP_LISTS KVEX_RELEASE_${archive}_MEMBERS KVEX_RELEASE_${archive}_FILES)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy "${file}" "${stage}/${folder}/${member}")
  endforeach()
  set(byproducts "")
  if(arg_ZIP)
    set(zip "${CMAKE_BINARY_DIR}/${archive}")
    list(APPEND commands COMMAND ${PROJECT_SOURCE_DIR}/scripts/pack-zip.sh "${zip}" "${stage}" "${folder}")
    foreach(member IN LISTS KVEX_RELEASE_${archive}_CRLF)
      list(APPEND commands --crlf "${member}")
    endforeach()
    set(byproducts BYPRODUCTS "${zip}")
  endif()
  add_custom_target(${target} ${commands}
    DEPENDS ${arg_DEPENDS}
    ${byproducts}
    COMMENT "${archive}"
    VERBATIM)
endfunction()
