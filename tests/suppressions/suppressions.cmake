# The suppression files' decoys: a library and a log layer under their file
# names and with their functions' names, which commit every kind of fault a
# suppression could name (faults.h). On the host, in the TSan tree and
# where memcheck runs.
if(NOT CMAKE_CROSSCOMPILING AND (LUMARIX_SANITIZER STREQUAL "thread" OR (NOT LUMARIX_SANITIZER AND LUMARIX_MEMCHECK)))
    add_library(decoy_library SHARED ${CMAKE_CURRENT_LIST_DIR}/decoy_library.cpp)
    add_library(decoy_log SHARED ${CMAKE_CURRENT_LIST_DIR}/decoy_log.cpp)
    set_target_properties(decoy_library PROPERTIES OUTPUT_NAME ${LUMARIX_LIBRARY}
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/decoy/library)
    set_target_properties(decoy_log PROPERTIES OUTPUT_NAME log
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/decoy/log)
    add_executable(run_decoys ${CMAKE_CURRENT_LIST_DIR}/run_decoys.cpp)
    target_link_libraries(run_decoys PRIVATE decoy_library decoy_log Threads::Threads)
endif()

# decoy, on the host: the suppression files of TSan (in the TSan tree) and of
# memcheck hide neither the library nor the log layer. Each finding of the
# decoys must be reported at every access size; each suppression must keep
# its reason (check.sh).
if(TARGET run_decoys)
    set(check bash ${CMAKE_CURRENT_LIST_DIR}/check.sh)
    if(LUMARIX_SANITIZER)
        lumarix_add_test(decoy_tsan LABELS unit
            COMMAND ${check} tsan ${LUMARIX_TSAN_SUPPRESSIONS} -- $<TARGET_FILE:run_decoys>
            PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    else()
        lumarix_add_test(decoy_memcheck LABELS memcheck
            COMMAND ${check} memcheck ${LUMARIX_MEMCHECK_SUPPRESSIONS} -- ${LUMARIX_MEMCHECK} $<TARGET_FILE:run_decoys>
            PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
        # A suppression with no reason, which the check must name.
        lumarix_add_test(decoy_memcheck_unexplained LABELS memcheck
            COMMAND ${check} memcheck ${CMAKE_CURRENT_LIST_DIR}/unexplained.supp -- true
            PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: suppressions with no comment giving their reason, in [^\n]*/unexplained.supp: got")
    endif()
endif()
