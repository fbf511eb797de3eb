# The project's tables (abis.txt, drivers.txt), read as scripts/table.sh
# reads them: rows of cells split by '|', '#' lines and blank lines left
# out, cells trimmed. Cells must not hold ';'.
# lumarix_table_names(TABLE OUT): the first cell of every row.
# lumarix_table_row(TABLE NAME OUT): the cells of the row named NAME, or
# nothing.
include_guard(GLOBAL)

macro(lumarix_table_cells line out)
    string(REPLACE "|" ";" lumarix_cells "${line}")
    set(${out})
    foreach(lumarix_cell IN LISTS lumarix_cells)
        string(STRIP "${lumarix_cell}" lumarix_cell)
        list(APPEND ${out} "${lumarix_cell}")
    endforeach()
endmacro()

function(lumarix_table_row table name out)
    file(STRINGS ${table} lines REGEX "^[ \t]*[^# \t]")
    foreach(line IN LISTS lines)
        lumarix_table_cells("${line}" cells)
        list(GET cells 0 first)
        if(first STREQUAL name)
            set(${out} "${cells}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

function(lumarix_table_names table out)
    file(STRINGS ${table} lines REGEX "^[ \t]*[^# \t]")
    set(names)
    foreach(line IN LISTS lines)
        lumarix_table_cells("${line}" cells)
        list(GET cells 0 first)
        list(APPEND names ${first})
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()
