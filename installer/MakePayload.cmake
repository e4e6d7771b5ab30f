# Fills the installer's payload folder (PAYLOAD) from what the build made.
# Copies keep their modification times: the installer's not-older test
# compares them with what is installed.
file(MAKE_DIRECTORY "${PAYLOAD}")
foreach(folder IN ITEMS PlugIn64 PlugIn32 Standalone)
  if(DEFINED ITEM_${folder} AND EXISTS "${ITEM_${folder}}")
    file(MAKE_DIRECTORY "${PAYLOAD}/${folder}")
    file(COPY "${ITEM_${folder}}" DESTINATION "${PAYLOAD}/${folder}" FILE_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
# The product's data folder as the build stages it: its entries (the factory
# setting folders, the style sheet, the about box's credits) are installed
# into the product's application-support folder.
if(DEFINED STAGED_DATA AND IS_DIRECTORY "${STAGED_DATA}")
  file(MAKE_DIRECTORY "${PAYLOAD}/Settings")
  file(COPY "${STAGED_DATA}/" DESTINATION "${PAYLOAD}/Settings" PATTERN ".*" EXCLUDE)
endif()
foreach(pair IN ITEMS "manual|Manual" "manual.japanese|Manual.japanese" "help|Help")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 folder)
  if(IS_DIRECTORY "${RESOURCES}/${source}")
    file(MAKE_DIRECTORY "${PAYLOAD}/${folder}")
    file(COPY "${RESOURCES}/${source}/" DESTINATION "${PAYLOAD}/${folder}" PATTERN ".*" EXCLUDE)
  endif()
endforeach()
file(GLOB qm_files "${QM_DIR}/*.qm")
if(qm_files)
  file(MAKE_DIRECTORY "${PAYLOAD}/Translations")
  file(COPY ${qm_files} DESTINATION "${PAYLOAD}/Translations")
endif()
