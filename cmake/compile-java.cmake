# compile_java(TARGET CLASSES_DIR SOURCES...): compiles Java sources with the
# host's javac into CLASSES_DIR, as part of the default build. Bytecode is the
# same for every ABI.
find_package(Java 17 REQUIRED COMPONENTS Development)

function(compile_java target classes)
    set(sources ${ARGN})
    add_custom_command(OUTPUT ${classes}/.built
        COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -d ${classes} ${sources}
        COMMAND ${CMAKE_COMMAND} -E touch ${classes}/.built
        DEPENDS ${sources}
        COMMENT "Compiling ${target}")
    add_custom_target(${target} ALL DEPENDS ${classes}/.built)
endfunction()
