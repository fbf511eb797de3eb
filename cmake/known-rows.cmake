# The known driver faults, cmake/driver-faults.txt, compiled into the rule
# that reads them (proof/known_rows.cpp), which the proof asks at run time
# and the build at configure.
# lumarix_known_rows_source(OUT): writes OUT, the rows as initializers of
# proof::KnownRow, for known_rows.cpp to include.
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
set(LUMARIX_DRIVER_FAULTS ${CMAKE_CURRENT_LIST_DIR}/driver-faults.txt)

function(lumarix_known_rows_source out)
    lumarix_table_names(${LUMARIX_DRIVER_FAULTS} ids)
    set(known "// Generated from cmake/driver-faults.txt by cmake/known-rows.cmake.\n")
    foreach(id IN LISTS ids)
        lumarix_table_row(${LUMARIX_DRIVER_FAULTS} ${id} cell driver fault mesa renderer)
        if(NOT cell_MESA MATCHES "^[0-9]+\\.[0-9]+$")
            message(FATAL_ERROR "${id}: its mesa in ${LUMARIX_DRIVER_FAULTS} is '${cell_MESA}': one release series, as 22.3")
        endif()
        set(quoted)
        foreach(text IN ITEMS "${id}" "${cell_DRIVER}" "${cell_FAULT}" "${cell_MESA}" "${cell_RENDERER}")
            string(REPLACE "\\" "\\\\" text "${text}")
            string(REPLACE "\"" "\\\"" text "${text}")
            list(APPEND quoted "\"${text}\"")
        endforeach()
        list(JOIN quoted ", " quoted)
        string(APPEND known "{${quoted}},\n")
    endforeach()
    file(CONFIGURE OUTPUT ${out} CONTENT "${known}")
endfunction()
