# lumarix_check_skip_pattern(TEST SKIP FAIL): refuses a test whose skip
# pattern matches its failure pattern's text: a failing check would then
# count as skipped. Run as a script (cmake -DTEST=... -DSKIP=... -DFAIL=...
# -P patterns.cmake), it checks that one pair.
function(lumarix_check_skip_pattern test skip fail)
    if(skip AND fail AND fail MATCHES "${skip}")
        message(FATAL_ERROR "${test}: its skip pattern '${skip}' matches its failure pattern '${fail}', "
            "so a failure would count as a skip")
    endif()
endfunction()
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    lumarix_check_skip_pattern("${TEST}" "${SKIP}" "${FAIL}")
    message("${TEST}: the skip pattern '${SKIP}' does not match the failure pattern '${FAIL}'")
endif()
