# Compiles the catalogue PO into MO with MSGFMT, checking its format strings
# against the English ones, and fails, naming what is missing, when a message
# is left untranslated or fuzzy: the tool would say it in English.
#
#   cmake -DMSGFMT=msgfmt -DPO=fi.po -DMO=havakko.mo -P compile_catalogue.cmake
execute_process(
    COMMAND ${MSGFMT} --check --statistics --output-file=${MO} ${PO}
    RESULT_VARIABLE status
    ERROR_VARIABLE report)
if(NOT status EQUAL 0 OR report MATCHES "untranslated|fuzzy")
    file(REMOVE ${MO})
    message(FATAL_ERROR "${PO}: every message needs a translation\n${report}")
endif()
