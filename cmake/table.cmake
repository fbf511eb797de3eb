# The project's tables (the *.txt of cmake/), read as scripts/table.sh
# reads them: rows of cells split by '|', '#' lines and blank lines left out,
# cells trimmed; the first row names the columns. Cells must not hold ';'.
# lumarix_table_names(TABLE OUT): the name (first cell) of every row.
# lumarix_table_row(TABLE NAME PREFIX COLUMN...): sets PREFIX_COLUMN (the
# column's name in upper case) to the cell of the row named NAME in each
# COLUMN. Fails, naming what there is, on an unknown row or column; and on
# a table with two rows of one name, or a cell over 200 characters: a table
# is data, and prose belongs in the docs.
include_guard(GLOBAL)

# The header's cells into OUT_header, and each row's cells into
# OUT_<name> with the names in OUT_names.
function(lumarix_table_read table out)
    file(STRINGS ${table} lines REGEX "^[ \t]*[^# \t]")
    set(names)
    set(header)
    file(STRINGS ${table} listed REGEX "^[ \t]*[^# \t].*;")
    if(listed)
        # CMake would split the cell there, and shift every later column.
        message(FATAL_ERROR "${table}: a ';' in a cell: ${listed}")
    endif()
    foreach(line IN LISTS lines)
        string(REPLACE "|" ";" raw "${line}")
        set(cells)
        foreach(cell IN LISTS raw)
            string(STRIP "${cell}" cell)
            string(LENGTH "${cell}" length)
            if(length GREATER 200)
                message(FATAL_ERROR "${table}: a cell of ${length} characters, over 200: ${cell}")
            endif()
            list(APPEND cells "${cell}")
        endforeach()
        if(NOT header)
            set(header "${cells}")
            continue()
        endif()
        list(GET cells 0 name)
        if("${name}" IN_LIST names)
            message(FATAL_ERROR "${table}: two rows named '${name}'")
        endif()
        list(APPEND names "${name}")
        set(${out}_${name} "${cells}" PARENT_SCOPE)
    endforeach()
    if(NOT header)
        message(FATAL_ERROR "${table} has no header row")
    endif()
    set(${out}_header "${header}" PARENT_SCOPE)
    set(${out}_names "${names}" PARENT_SCOPE)
endfunction()

function(lumarix_table_names table out)
    lumarix_table_read(${table} t)
    set(${out} "${t_names}" PARENT_SCOPE)
endfunction()

function(lumarix_table_row table name prefix)
    lumarix_table_read(${table} t)
    if(NOT "${name}" IN_LIST t_names)
        list(JOIN t_names ", " rows)
        message(FATAL_ERROR "No row '${name}' in ${table}; its rows are ${rows}")
    endif()
    foreach(column IN LISTS ARGN)
        list(FIND t_header "${column}" at)
        if(at EQUAL -1)
            list(JOIN t_header ", " columns)
            message(FATAL_ERROR "No column '${column}' in ${table}; its columns are ${columns}")
        endif()
        list(GET t_${name} ${at} cell)
        string(TOUPPER "${column}" key)
        set(${prefix}_${key} "${cell}" PARENT_SCOPE)
    endforeach()
endfunction()
