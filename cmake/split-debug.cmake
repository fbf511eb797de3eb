# cmake -DOBJCOPY= -DREADELF= -DLIBRARY= -DOUTPUT= -P split-debug.cmake
# Writes LIBRARY's debug information to OUTPUT/.build-id/xx/rest.debug, the
# layout gdb and debuginfod look in, and nothing else to OUTPUT.
execute_process(COMMAND ${READELF} -n ${LIBRARY} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${LIBRARY} has no GNU build-id")
endif()
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT}/.build-id/${CMAKE_MATCH_1})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${LIBRARY}
                        ${OUTPUT}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug
                COMMAND_ERROR_IS_FATAL ANY)
