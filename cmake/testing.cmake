# lumarix_add_test(NAME COMMAND... LABELS label... [MEMCHECK] [DRIVER driver]
#                  [TIMES n] [ENVIRONMENT var=value...] [PROPERTIES prop value...])
# The one way a test is registered. A COMMAND that starts with an executable
# target runs under the ABI's emulator (CTest does that for targets). LABELS
# say which suite it belongs to: rows of cmake/labels.txt, or a window
# platform's name. They give it its time-out, longer under an emulator: a
# test that hangs is stopped in minutes, not at CTest's default of 1500 s.
# A test on a driver with a server of its own has three times as long, and
# TIMES n, n times as long again (a run far longer than its label's others).
# MEMCHECK adds memcheck_NAME, the same run under valgrind memcheck, where
# memcheck can run (on the host, in a build without sanitizers). DRIVER: it
# runs on that driver of cmake/drivers.txt, with its environment, and where
# the driver has a server (virgl's), as its client, with the server's
# fixture (server_DRIVER). Every test of a sanitized build also has the
# label sanitizer.
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/patterns.cmake)
set(LUMARIX_LABEL_TABLE ${CMAKE_CURRENT_LIST_DIR}/labels.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMARIX_LABEL_TABLE})
lumarix_table_names(${LUMARIX_LABEL_TABLE} LUMARIX_LABELS)
# Read once: LUMARIX_LABEL_TIMEOUT_<label>, empty for a label that only groups.
foreach(label IN LISTS LUMARIX_LABELS)
    lumarix_table_row(${LUMARIX_LABEL_TABLE} ${label} row timeout)
    set(LUMARIX_LABEL_TIMEOUT_${label} "${row_TIMEOUT}")
endforeach()
set(LUMARIX_EMULATED_SLOWDOWN 4)
set(LUMARIX_SERVED_SLOWDOWN 3)
# The tests' watchdogs (testing/watchdog.h, and the JVM test's own): a fence
# wait may take this many seconds, and every watchdog fires a tenth of the
# test's time-out before it ends.
set(LUMARIX_WAIT_LIMIT 60)
# What no JVM of the tests may print: JDK 24 and later warn so of a native
# library loaded without native access enabled, which a later JDK refuses.
set(LUMARIX_JVM_WARNING "WARNING: A restricted method")

find_program(LUMARIX_VALGRIND valgrind)

# The longest time-out among LABELS, longer under an emulator.
function(lumarix_label_timeout labels out)
    set(timeout 0)
    foreach(label IN LISTS labels)
        if(label IN_LIST LUMARIX_PLATFORMS)
            continue()
        endif()
        if(NOT label IN_LIST LUMARIX_LABELS)
            message(FATAL_ERROR "the label '${label}' has no row in ${LUMARIX_LABEL_TABLE}")
        endif()
        set(label_timeout "${LUMARIX_LABEL_TIMEOUT_${label}}")
        if(label_timeout AND label_timeout GREATER timeout)
            set(timeout ${label_timeout})
        endif()
    endforeach()
    if(timeout EQUAL 0)
        message(FATAL_ERROR "no label with a time-out among '${labels}' (${LUMARIX_LABEL_TABLE})")
    endif()
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        math(EXPR timeout "${timeout} * ${LUMARIX_EMULATED_SLOWDOWN}")
    endif()
    set(${out} ${timeout} PARENT_SCOPE)
endfunction()

# The watchdogs' limits for a test of TIMEOUT seconds, as environment entries.
function(lumarix_watchdog_environment timeout out)
    math(EXPR deadline "${timeout} - (${timeout} + 9) / 10")
    set(${out} LUMARIX_TEST_DEADLINE=${deadline}
        LUMARIX_WAIT_LIMIT=${LUMARIX_WAIT_LIMIT} PARENT_SCOPE)
endfunction()

# The suppression files of memcheck and TSan, each entry with its reason; the
# decoy test (tests/suppressions) checks that none hides the library or the log layer.
set(LUMARIX_MEMCHECK_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/suppressions/mesa.supp
    ${PROJECT_SOURCE_DIR}/tests/suppressions/loader.supp)
# TSan's names Mesa's module, found: Mesa 22's gallium code is its DRI
# driver, swrast_dri.so; Mesa 25's is libgallium-VERSION.so, which the DRI
# drivers link.
file(GLOB gallium LIST_DIRECTORIES false /usr/lib/${LUMARIX_ABI_TRIPLET}/libgallium-*.so)
if(NOT gallium)
    set(gallium swrast_dri.so)
endif()
set(modules)
foreach(module IN LISTS gallium)
    cmake_path(GET module FILENAME module)
    string(APPEND modules "race:${module}\n")
endforeach()
file(READ ${PROJECT_SOURCE_DIR}/tests/suppressions/tsan.supp text)
string(REPLACE "race:@MESA_GALLIUM@\n" "${modules}" text "${text}")
set(LUMARIX_TSAN_SUPPRESSIONS ${PROJECT_BINARY_DIR}/tsan.supp)
file(WRITE ${LUMARIX_TSAN_SUPPRESSIONS} "${text}")
# TSan's options take a value in quotes, with no escape: a path that holds
# one kind of quote goes in the other (a checkout at "/tmp/a 'b" broke every
# TSan test: "expected '=' in TSAN_OPTIONS").
set(tsan_quote "'")
if(LUMARIX_TSAN_SUPPRESSIONS MATCHES "'")
    set(tsan_quote "\"")
    if(LUMARIX_TSAN_SUPPRESSIONS MATCHES "\"")
        message(FATAL_ERROR "${LUMARIX_TSAN_SUPPRESSIONS} holds both ' and \", which TSan cannot read "
            "in its options: build the TSan tree from a checkout whose path holds one of them at most")
    endif()
endif()
set(LUMARIX_TSAN_OPTIONS "log_path=stdout suppressions=${tsan_quote}${LUMARIX_TSAN_SUPPRESSIONS}${tsan_quote}")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/suppressions/tsan.supp)
# valgrind memcheck as every memcheck twin runs it, forked children included:
# any error, or a definite leak, not suppressed fails the process.
set(LUMARIX_MEMCHECK)
if(LUMARIX_VALGRIND)
    set(LUMARIX_MEMCHECK ${LUMARIX_VALGRIND} --tool=memcheck --error-exitcode=99 --leak-check=full
        --errors-for-leak-kinds=definite --show-leak-kinds=definite --keep-debuginfo=yes
        --num-callers=40)
    foreach(file IN LISTS LUMARIX_MEMCHECK_SUPPRESSIONS)
        list(APPEND LUMARIX_MEMCHECK --suppressions=${file})
    endforeach()
endif()

function(lumarix_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "MEMCHECK" "DRIVER;TIMES" "COMMAND;LABELS;ENVIRONMENT;PROPERTIES")
    set(labels ${arg_LABELS})
    # A client of a driver's server starts with the server's prefix, which
    # is no target: the emulator is then named, as CTest would add it.
    set(client)
    set(command ${arg_COMMAND})
    list(POP_FRONT command program)
    if(arg_DRIVER)
        lumarix_driver_environment(${arg_DRIVER} driver_environment)
        list(APPEND arg_ENVIRONMENT ${driver_environment})
        lumarix_driver_server(${arg_DRIVER} start stop client)
        if(client AND TARGET ${program})
            set(arg_COMMAND ${client} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}> ${command})
        elseif(client)
            set(arg_COMMAND ${client} ${arg_COMMAND})
        endif()
    endif()
    if(LUMARIX_SANITIZER)
        list(APPEND labels sanitizer)
    endif()
    lumarix_label_timeout("${labels}" timeout)
    # A GPU in another process makes every GL call a round trip, and on 2
    # loaded cores the client and the server take turns: virgl's rate proof
    # took 59 to 111 s of x86_64's and i386's 120 (223 s under qemu).
    if(client)
        math(EXPR timeout "${timeout} * ${LUMARIX_SERVED_SLOWDOWN}")
    endif()
    if(arg_TIMES)
        math(EXPR timeout "${timeout} * ${arg_TIMES}")
    endif()
    if(LUMARIX_SANITIZER)
        # Reports on stdout, where a test that captures stderr cannot swallow
        # them (UBSan writes to stderr whatever it is told).
        # Races inside Mesa are suppressed, by module (tests/suppressions/tsan.supp).
        list(APPEND arg_ENVIRONMENT ASAN_OPTIONS=log_path=stdout
            "TSAN_OPTIONS=${LUMARIX_TSAN_OPTIONS}"
            UBSAN_OPTIONS=print_stacktrace=1)
    endif()
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    # The test's watchdogs fire before CTest stops it (testing/watchdog.h).
    lumarix_watchdog_environment(${timeout} watchdogs)
    set(environment ${arg_ENVIRONMENT} ${watchdogs})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
        ENVIRONMENT "${environment}" ${arg_PROPERTIES})
    if(client)
        set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED server_${arg_DRIVER})
    endif()
    get_test_property(${name} SKIP_REGULAR_EXPRESSION skip)
    get_test_property(${name} FAIL_REGULAR_EXPRESSION fail)
    lumarix_skip_pattern_fault(${name} "${skip}" "${fail}" fault)
    if(fault)
        message(FATAL_ERROR "${fault}")
    endif()

    # A memcheck twin is never left out unnoticed for want of valgrind.
    if(arg_MEMCHECK AND NOT LUMARIX_VALGRIND AND NOT CMAKE_CROSSCOMPILING AND NOT LUMARIX_SANITIZER)
        message(FATAL_ERROR "valgrind is missing, which memcheck_${name} needs (apt-get install valgrind; "
            "scripts/ensure-deps.sh test installs it)")
    endif()
    if(arg_MEMCHECK AND LUMARIX_VALGRIND AND NOT CMAKE_CROSSCOMPILING AND NOT LUMARIX_SANITIZER)
        if(TARGET ${program})
            set(program $<TARGET_FILE:${program}>)
        endif()
        list(APPEND labels memcheck)
        lumarix_label_timeout("${labels}" timeout)
        # A finding fails the case, and so the test. Code that Mesa unloads
        # at eglTerminate keeps its symbols (--keep-debuginfo), so that the
        # suppressions can name its module.
        add_test(NAME memcheck_${name} COMMAND ${client} ${LUMARIX_MEMCHECK} ${program} ${command})
        lumarix_watchdog_environment(${timeout} watchdogs)
        set(environment ${arg_ENVIRONMENT} ${watchdogs})
        set_tests_properties(memcheck_${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
            ENVIRONMENT "${environment}" ${arg_PROPERTIES})
        if(client)
            set_property(TEST memcheck_${name} APPEND PROPERTY FIXTURES_REQUIRED server_${arg_DRIVER})
        endif()
    endif()
endfunction()
