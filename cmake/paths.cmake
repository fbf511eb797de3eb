# Paths in the build's own command lines, whatever a checkout's path holds
# (spaces, quotes, a $). CMake 3.25's Makefile generator writes a $ in a
# link option as make would read it, into a link script that make never
# reads, so paths go to the linker through LINK_FLAGS, quoted here.

# lumarix_shell_words(OUT WORD...): the words as one line of sh, each quoted,
# so that paths with spaces or quotes stay one word.
function(lumarix_shell_words out)
    set(line)
    foreach(word IN LISTS ARGN)
        string(REPLACE "'" "'\\''" word "${word}")
        string(APPEND line " '${word}'")
    endforeach()
    string(STRIP "${line}" line)
    set(${out} "${line}" PARENT_SCOPE)
endfunction()

# lumarix_target_dir(TARGET OUT): the folder TARGET's file is built in, known
# at configure time (the tree's generator has one configuration).
function(lumarix_target_dir target out)
    get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
    if(NOT dir)
        get_target_property(dir ${target} BINARY_DIR)
    endif()
    set(${out} ${dir} PARENT_SCOPE)
endfunction()

# lumarix_link_paths(TARGET FLAG...): link flags that hold paths, each
# quoted, after TARGET's others.
function(lumarix_link_paths target)
    lumarix_shell_words(flags ${ARGN})
    set_property(TARGET ${target} APPEND_STRING PROPERTY LINK_FLAGS " ${flags}")
endfunction()

# lumarix_rpath(TARGET DIR_OR_TARGET...): TARGET's run path, the folders
# given or those of the targets given, in order.
function(lumarix_rpath target)
    set(dirs)
    foreach(item IN LISTS ARGN)
        if(TARGET ${item})
            lumarix_target_dir(${item} item)
        endif()
        list(APPEND dirs ${item})
    endforeach()
    list(JOIN dirs ":" dirs)
    lumarix_link_paths(${target} "-Wl,-rpath,${dirs}")
endfunction()
