# Lays out the Linux release's folder STAGE/kvex2000/ afresh.
# usage: cmake -DSTAGE=dir -DPROGRAM=file "-DDATA_FILES=a|b|..." -DICON_DIR=dir "-DICON_SIZES=16|32|..."
#              -DAPP_ID=id -DENTRY=file -DREADME=file -DDIZ=file -P stage.cmake
set(folder "${STAGE}/kvex2000")
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}/data")
file(COPY "${PROGRAM}" "${README}" "${DIZ}" DESTINATION "${folder}")
string(REPLACE "|" ";" data_files "${DATA_FILES}")
file(COPY ${data_files} DESTINATION "${folder}/data")
file(COPY "${ENTRY}" DESTINATION "${folder}/share/applications")
string(REPLACE "|" ";" sizes "${ICON_SIZES}")
foreach(size IN LISTS sizes)
  set(apps "${folder}/share/icons/hicolor/${size}x${size}/apps")
  file(MAKE_DIRECTORY "${apps}")
  file(COPY_FILE "${ICON_DIR}/kvex-${size}.png" "${apps}/${APP_ID}.png")
endforeach()
