# elf (label unit): the ELF contract of the built library, and the wrong
# builds of wrong-builds.txt, each a library built as the real one is but for
# one fault, which the contract must fail naming the checks each breaks.

# lumarix_library_decoy(NAME SOURCES... [WITHOUT regex] [COMPILE option...] [LINK item...] [MAP file]):
# a test-only build of the library under its file name, in decoy/elf/NAME,
# built and linked as the library is but for one change: compile options
# matching WITHOUT dropped, COMPILE options or LINK items added, or MAP as
# its version script.
function(lumarix_library_decoy name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "WITHOUT;MAP" "SOURCES;COMPILE;LINK")
    get_target_property(codegen eglfence_codegen INTERFACE_COMPILE_OPTIONS)
    get_target_property(hardening lumarix_hardening INTERFACE_COMPILE_OPTIONS)
    list(APPEND codegen ${hardening})
    if(arg_WITHOUT)
        list(FILTER codegen EXCLUDE REGEX "${arg_WITHOUT}")
    endif()
    get_target_property(link eglfence LINK_OPTIONS)
    get_target_property(hardened_link lumarix_hardening INTERFACE_LINK_OPTIONS)
    list(APPEND link ${hardened_link})
    # The version script's path, from where the decoy is linked: the
    # library's is from its own folder.
    set(map ${arg_MAP})
    if(NOT map)
        set(map ${PROJECT_SOURCE_DIR}/src/exports.map)
    endif()
    file(RELATIVE_PATH map ${CMAKE_CURRENT_BINARY_DIR} ${map})
    list(TRANSFORM link REPLACE "^-Wl,--version-script=.*" "-Wl,--version-script=${map}")
    add_library(decoy_elf_${name}_object OBJECT ${arg_SOURCES})
    target_compile_options(decoy_elf_${name}_object PRIVATE ${codegen} ${arg_COMPILE})
    set_target_properties(decoy_elf_${name}_object PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(decoy_elf_${name}_object PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(decoy_elf_${name}_object PRIVATE PkgConfig::EGL velmar_log entry_jni)
    add_library(decoy_elf_${name} SHARED $<TARGET_OBJECTS:decoy_elf_${name}_object>)
    target_link_options(decoy_elf_${name} PRIVATE ${link})
    target_link_libraries(decoy_elf_${name} PRIVATE PkgConfig::EGL velmar_log ${arg_LINK})
    set_target_properties(decoy_elf_${name} PROPERTIES OUTPUT_NAME ${LUMARIX_LIBRARY}
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/${name} SKIP_BUILD_RPATH ON)
endfunction()

# The ELF contract's decoys, the rows of wrong-builds.txt that the ABI
# can build: elf_decoys, their names.
set(elf_decoys)
if(LUMARIX_ELF_CONTRACT)
    set(elf_decoy_table ${CMAKE_CURRENT_LIST_DIR}/wrong-builds.txt)
    set(source ${PROJECT_SOURCE_DIR}/src/lumarix_eglfence.cpp)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source} ${PROJECT_SOURCE_DIR}/src/exports.map
        ${CMAKE_CURRENT_LIST_DIR}/elf_decoy.cpp ${elf_decoy_table})
    file(READ ${source} text)
    lumarix_table_names(${elf_decoy_table} names)
    foreach(name IN LISTS names)
        lumarix_table_row(${elf_decoy_table} ${name} row needs)
        if((row_NEEDS STREQUAL "hardening" AND NOT LUMARIX_ABI_HARDENING) OR
           (row_NEEDS STREQUAL "barriers" AND NOT barriers) OR
           (row_NEEDS STREQUAL "vfp" AND NOT CMAKE_CXX_FLAGS MATCHES "-mfpu=vfpv3-d16") OR
           (row_NEEDS STREQUAL "cet" AND NOT LUMARIX_ABI_HARDENING MATCHES "-fcf-protection=") OR
           (row_NEEDS STREQUAL "memalign" AND LUMARIX_ABI STREQUAL "i386") OR
           (row_NEEDS STREQUAL "aligned" AND NOT LUMARIX_ABI STREQUAL "aarch64"))
            continue()
        endif()
        list(APPEND elf_decoys ${name})
        if(name STREQUAL "needed")
            # Not libm, which g++ links again with --as-needed, and so drops:
            # a library linked whether used or not.
            add_library(decoy_elf_dependency SHARED ${CMAKE_CURRENT_LIST_DIR}/elf_decoy.cpp)
            lumarix_library_decoy(needed SOURCES ${source} LINK -Wl,--no-as-needed decoy_elf_dependency -Wl,--as-needed)
        elseif(name STREQUAL "export_data")
            # Data, not a function: an exported variable.
            file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/export_data.cpp
                "${text}\nextern \"C\" {\n__attribute__((visibility(\"default\"))) int lumarix_decoy_datum = 1;\n}\n")
            file(READ ${PROJECT_SOURCE_DIR}/src/exports.map map)
            string(REPLACE "global:\n" "global:\n    lumarix_decoy_datum;\n" map "${map}")
            file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/export_data.map "${map}")
            lumarix_library_decoy(export_data SOURCES ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/export_data.cpp
                MAP ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/export_data.map)
        elseif(name STREQUAL "export")
            file(READ ${CMAKE_CURRENT_LIST_DIR}/elf_decoy.cpp export)
            file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/export.cpp "${text}${export}")
            file(READ ${PROJECT_SOURCE_DIR}/src/exports.map map)
            string(REPLACE "global:\n" "global:\n    lumarix_decoy_export;\n" map "${map}")
            file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/export.map "${map}")
            lumarix_library_decoy(export SOURCES ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/export.cpp
                MAP ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/export.map)
        elseif(name STREQUAL "rpath" OR name STREQUAL "runpath")
            # RPATH is the old tag, RUNPATH the one ld writes by default now.
            set(tags --disable-new-dtags)
            if(name STREQUAL "runpath")
                set(tags --enable-new-dtags)
            endif()
            lumarix_library_decoy(${name} SOURCES ${source} LINK -Wl,${tags},-rpath,/opt/lumarix-decoy)
        elseif(name STREQUAL "lazy")
            # Lazy binding, with FLAGS_1 kept (NODELETE) so that a check
            # that only asks for FLAGS_1 is seen to pass it.
            lumarix_library_decoy(lazy SOURCES ${source} LINK -Wl,-z,lazy -Wl,-z,nodelete)
        elseif(name STREQUAL "textrel")
            # An address written in the code itself: the loader must write
            # to the text to relocate it.
            file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/textrel.cpp "${text}
asm(\".text\\n.balign 8\\nlumarix_decoy_textrel:\\n.dc.a lumarix_decoy_textrel\\n\");\n")
            lumarix_library_decoy(textrel SOURCES ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/textrel.cpp LINK -Wl,-z,notext)
        elseif(name STREQUAL "new_glibc")
            # A symbol of a glibc newer than the ABI's oldest: getrandom, 2.25.
            lumarix_library_decoy(new_glibc SOURCES ${source} LINK -Wl,--undefined=getrandom)
        elseif(name STREQUAL "norelro")
            lumarix_library_decoy(norelro SOURCES ${source} LINK -Wl,-z,norelro)
        elseif(name STREQUAL "execstack")
            lumarix_library_decoy(execstack SOURCES ${source} LINK -Wl,-z,execstack)
        elseif(name MATCHES "^heap")
            # Each way to the heap the contract names, imported: libc's,
            # and the C++ runtime's (which brings its library).
            set(size j)
            if(CMAKE_SIZEOF_VOID_P EQUAL 8)
                set(size m)
            endif()
            set(symbol_heap malloc)
            set(symbol_heap_calloc calloc)
            set(symbol_heap_realloc realloc)
            set(symbol_heap_free free)
            set(symbol_heap_memalign posix_memalign)
            set(symbol_heap_aligned aligned_alloc)
            set(symbol_heap_new _Znw${size})
            set(symbol_heap_new_array _Zna${size})
            set(symbol_heap_delete _ZdlPv)
            set(symbol_heap_delete_array _ZdaPv)
            set(symbol_heap_exception __cxa_allocate_exception)
            if(NOT DEFINED symbol_${name})
                message(FATAL_ERROR "${elf_decoy_table}: no symbol for the decoy ${name}")
            endif()
            set(runtime)
            if(symbol_${name} MATCHES "^_Z|^__cxa")
                set(runtime -Wl,--no-as-needed stdc++ -Wl,--as-needed)
            endif()
            lumarix_library_decoy(${name} SOURCES ${source} LINK -Wl,--undefined=${symbol_${name}} ${runtime})
        elseif(name STREQUAL "header_code")
            lumarix_library_decoy(header_code SOURCES ${source} LINK -Wl,-z,noseparate-code)
        elseif(name STREQUAL "soname")
            # After the build's own -soname, which the last one overrides.
            lumarix_library_decoy(soname SOURCES ${source} LINK -Wl,-soname,libjni_lumarix_decoy.so)
        elseif(name STREQUAL "neon")
            # After the toolchain's -mfpu, which the last one overrides.
            lumarix_library_decoy(neon SOURCES ${source} COMPILE -mfpu=neon-vfpv4)
        elseif(name STREQUAL "section_like")
            # Named like an allowed section, whose name it begins with.
            file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/section_like.cpp "${text}
__attribute__((section(\".comment_lumarix\"), used)) static const char lumarix_decoy_section[] = \"decoy\";\n")
            lumarix_library_decoy(section_like SOURCES ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/section_like.cpp)
        elseif(name STREQUAL "ctor" OR name STREQUAL "dtor" OR name STREQUAL "section")
            # It stores something: GCC drops an empty constructor.
            set(kind constructor)
            if(name STREQUAL "dtor")
                set(kind destructor)
            endif()
            set(extra "static volatile int lumarix_decoy_loaded;\n__attribute__((${kind})) static void lumarix_decoy_${name}() { lumarix_decoy_loaded = 1; }")
            if(name STREQUAL "section")
                set(extra "__attribute__((section(\".lumarix_decoy\"), used)) static const char lumarix_decoy_section[] = \"decoy\";")
            endif()
            file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/${name}.cpp "${text}\n${extra}\n")
            lumarix_library_decoy(${name} SOURCES ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/${name}.cpp)
        elseif(name STREQUAL "untraced")
            string(REPLACE "STAP_PROBE(lumarix_eglfence, create_failed);" "(void)0;" untraced "${text}")
            if(untraced STREQUAL text)
                message(FATAL_ERROR "${source} has no create_failed trace point for the untraced decoy to leave out")
            endif()
            file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/untraced.cpp "${untraced}")
            lumarix_library_decoy(untraced SOURCES ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/untraced.cpp)
        elseif(name STREQUAL "half_hardened")
            # Landing pads without the shadow stack: a note of IBT alone.
            lumarix_library_decoy(half_hardened SOURCES ${source} WITHOUT "^-fcf-protection=" COMPILE -fcf-protection=branch)
        elseif(name STREQUAL "unhardened")
            lumarix_library_decoy(unhardened SOURCES ${source} WITHOUT "^(-fcf-protection|-mbranch-protection)=")
        elseif(name STREQUAL "relaxed")
            string(REGEX REPLACE "__ATOMIC_(ACQUIRE|RELEASE)" "__ATOMIC_RELAXED" relaxed "${text}")
            if(relaxed STREQUAL text)
                message(FATAL_ERROR "${source} has no acquire or release for the relaxed decoy to relax")
            endif()
            file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/relaxed.cpp "${relaxed}")
            lumarix_library_decoy(relaxed SOURCES ${CMAKE_CURRENT_BINARY_DIR}/decoy/elf/relaxed.cpp)
        else()
            message(FATAL_ERROR "${elf_decoy_table}: no build for the decoy ${name}")
        endif()
    endforeach()
endif()

if(LUMARIX_ELF_CONTRACT)
    lumarix_add_test(elf_contract LABELS unit
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-elf.sh ${CMAKE_READELF} ${LUMARIX_ABI}
                $<TARGET_FILE_NAME:eglfence> $<TARGET_FILE:eglfence> $<TARGET_OBJECTS:eglfence_object>
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")

    # And through a readelf whose program headers show no segment at the
    # file's start: a check that cannot find the ELF header's segment fails,
    # never passes it as not executable.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/no-header-segment/readelf
        "#!/bin/sh\ncase \" $* \" in\n*' -lW '*) \"${CMAKE_READELF}\" \"$@\" | sed 's/^\\( *LOAD *\\)0x0*0 /\\10x001000 /' ;;\n"
        "*) exec \"${CMAKE_READELF}\" \"$@\" ;;\nesac\n")
    file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/no-header-segment/readelf PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    lumarix_add_test(elf_contract_header_segment_unseen LABELS unit
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-elf.sh ${CMAKE_CURRENT_BINARY_DIR}/no-header-segment/readelf ${LUMARIX_ABI}
                $<TARGET_FILE_NAME:eglfence> $<TARGET_FILE:eglfence> $<TARGET_OBJECTS:eglfence_object>
        PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: the ELF header is in an executable segment \\(\\)")

    # The ELF contract shown the decoys of wrong-builds.txt, which it must
    # fail, naming each check they break and no other.
    set(arguments)
    foreach(name IN LISTS elf_decoys)
        lumarix_table_row(${elf_decoy_table} ${name} row breaks with_barriers)
        set(checks ${row_BREAKS})
        if(barriers AND row_WITH_BARRIERS)
            list(APPEND checks ${row_WITH_BARRIERS})
        endif()
        string(REGEX REPLACE " *, *" "|" checks "${checks}")
        list(JOIN checks "|" checks)
        list(APPEND arguments ${name} $<TARGET_FILE:decoy_elf_${name}> $<TARGET_OBJECTS:decoy_elf_${name}_object> ${checks})
    endforeach()
    lumarix_add_test(elf_contract_decoys LABELS unit
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-elf-decoys.sh ${CMAKE_READELF} ${LUMARIX_ABI}
                $<TARGET_FILE_NAME:eglfence> ${arguments}
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    # And the decoys' check shown a decoy's checks named wrong: one more
    # than it breaks (needed's), and fewer (ctor's), each of which it must name.
    if("needed" IN_LIST elf_decoys AND "ctor" IN_LIST elf_decoys)
        foreach(wrong IN ITEMS more fewer)
            set(decoy needed)
            set(checks "NEEDED|soname:")
            set(says "does not fail /soname:/")
            if(wrong STREQUAL "fewer")
                set(decoy ctor)
                set(checks "DT_INIT")
                set(says "fails checks other than /DT_INIT/")
            endif()
            lumarix_add_test(elf_contract_decoys_${wrong} LABELS unit
                COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-elf-decoys.sh ${CMAKE_READELF} ${LUMARIX_ABI}
                        $<TARGET_FILE_NAME:eglfence> ${decoy} $<TARGET_FILE:decoy_elf_${decoy}>
                        $<TARGET_OBJECTS:decoy_elf_${decoy}_object> ${checks}
                PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: the ${decoy} decoy: the ELF contract ${says}")
        endforeach()
    endif()
endif()
