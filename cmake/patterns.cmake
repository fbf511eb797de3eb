# lumarix_skip_pattern_fault(TEST SKIP FAIL OUT): why a test's skip pattern
# may not be, in OUT, where it matches its failure pattern's text (a
# failing check would then count as skipped); empty where it is sound.
# lumarix_add_test refuses such a test. Run as a script (cmake -DTEST=...
# -DSKIP=... -DFAIL=... -P patterns.cmake), it checks that one pair.
function(lumarix_skip_pattern_fault test skip fail out)
    set(${out} "" PARENT_SCOPE)
    if(skip AND fail AND fail MATCHES "${skip}")
        set(${out} "${test}: its skip pattern '${skip}' matches its failure pattern '${fail}', so a failure would count as a skip" PARENT_SCOPE)
    endif()
endfunction()
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    lumarix_skip_pattern_fault("${TEST}" "${SKIP}" "${FAIL}" fault)
    if(fault)
        message("refused: ${fault}")
        message(FATAL_ERROR "refused")
    endif()
    message("${TEST}: the skip pattern '${SKIP}' does not match the failure pattern '${FAIL}'")
endif()
