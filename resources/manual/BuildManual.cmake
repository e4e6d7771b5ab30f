# Sets the manual's groff source into a PDF: cmake -DGROFF=... -DSOURCE=...
# -DOUTPUT=... -P BuildManual.cmake. The PDF is written beside its place and
# renamed over it only when groff succeeded, so a failed run leaves no
# truncated manual behind.
execute_process(
  COMMAND "${GROFF}" -k -t -ms -Tpdf -ww "${SOURCE}"
  OUTPUT_FILE "${OUTPUT}.part"
  ERROR_VARIABLE messages
  RESULT_VARIABLE status)
file(SIZE "${OUTPUT}.part" bytes)
if(NOT status EQUAL 0 OR bytes EQUAL 0 OR NOT messages STREQUAL "")
  file(REMOVE "${OUTPUT}.part")
  message(FATAL_ERROR "groff could not set the manual (${status}): ${messages}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
