# docs: the documents' commands and figures against this build
# (docs-test.sh): README's commands plan, on the host; the tracing
# blocks run as written on the demo's JVM, on the host; the crash address,
# which is armv7a's, symbolicates to the function it names.
set(docs_test bash ${CMAKE_CURRENT_LIST_DIR}/docs-test.sh)
if(LUMARIX_ABI STREQUAL "armv7a" AND NOT LUMARIX_SANITIZER)
    lumarix_add_test(docs_symbolicate LABELS docs
        COMMAND ${docs_test} symbolicate ${PROJECT_SOURCE_DIR} $<TARGET_FILE:eglfence> ${CMAKE_ADDR2LINE} ${CMAKE_READELF} ${CMAKE_C_COMPILER}
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
endif()
if(NOT on_host)
    return()
endif()
lumarix_add_test(docs_commands LABELS docs COMMAND ${docs_test} commands ${PROJECT_SOURCE_DIR}
    PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
# And a copy of README.md whose sentence gives an ABI that is none, and
# whose sh block runs a command that is none, each of which it must name.
file(READ ${PROJECT_SOURCE_DIR}/README.md text)
string(REPLACE "`make demo ABI=x86_64`" "`make demo ABI=x86-64`" changed "${text}")
string(REPLACE "\nmake demo " "\nlumarix-no-such-command\nmake demo " changed "${changed}")
if(NOT changed MATCHES "ABI=x86-64" OR NOT changed MATCHES "lumarix-no-such-command")
    message(FATAL_ERROR "README.md is not as docs_commands_decoy changes it: its commands moved")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy-commands-README.md "${changed}")
lumarix_add_test(docs_commands_decoy LABELS docs COMMAND ${docs_test} commands ${PROJECT_SOURCE_DIR}
    ENVIRONMENT README=${CMAKE_CURRENT_BINARY_DIR}/decoy-commands-README.md
    PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: README: 'lumarix-no-such-command': no command.*FAIL: [^\n]*decoy-commands-README.md: 'make demo ABI=x86-64': ")
# docs/tracing.md's trace points against the library's; and a copy of it
# with one renamed, which it must refuse.
lumarix_add_test(docs_trace_points LABELS docs trace
    COMMAND ${docs_test} points ${PROJECT_SOURCE_DIR} $<TARGET_FILE:eglfence> ${CMAKE_READELF}
    PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/tracing.md)
file(READ ${PROJECT_SOURCE_DIR}/docs/tracing.md tracing)
string(REPLACE "| `wait_end` |" "| `wait_ended` |" points_decoy "${tracing}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy-tracing.md "${points_decoy}")
lumarix_add_test(docs_trace_points_decoy LABELS docs trace
    COMMAND ${docs_test} points ${PROJECT_SOURCE_DIR} $<TARGET_FILE:eglfence> ${CMAKE_READELF}
    ENVIRONMENT DOC=${CMAKE_CURRENT_BINARY_DIR}/decoy-tracing.md
    PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: docs/tracing.md's trace points .*wait_ended")
# The docs' lists against the tables; and against copies of the tables
# with the row of edited-tables.txt more in each, which it must name,
# every one.
lumarix_add_test(docs_tables LABELS docs COMMAND ${docs_test} tables ${PROJECT_SOURCE_DIR}
    PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
set(decoy_tables ${CMAKE_CURRENT_BINARY_DIR}/decoy-tables)
set(added_rows ${CMAKE_CURRENT_LIST_DIR}/edited-tables.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${added_rows})
file(MAKE_DIRECTORY ${decoy_tables})
lumarix_table_names(${added_rows} tables)
foreach(table IN LISTS tables)
    lumarix_table_row(${added_rows} ${table} added row)
    string(REGEX REPLACE " *, *" " | " row "${added_ROW}")
    file(READ ${PROJECT_SOURCE_DIR}/cmake/${table} text)
    file(WRITE ${decoy_tables}/${table} "${text}${row}\n")
endforeach()
lumarix_add_test(docs_tables_decoy LABELS docs COMMAND ${docs_test} tables ${PROJECT_SOURCE_DIR} ${decoy_tables}
    PROPERTIES PASS_REGULAR_EXPRESSION [=[FAIL: README.md does not list the ABI riscv64 in its table.*FAIL: docs/shipping.md does not list the ABI riscv64's glibc floor.*FAIL: docs/testing.md does not list the ABI riscv64's artifacts.*FAIL: docs/drivers.md does not list the driver decoydriver.*FAIL: docs/testing.md does not list the platform decoyplatform.*FAIL: docs/testing.md does not list the label decoylabel.*FAIL: docs/drivers.md does not list the fault decoy-fault.*FAIL: docs/drivers.md does not list the evidence of the row decoy-row.*FAIL: README.md does not list the host debian99.*FAIL: README.md does not list the OpenJDK 98 of debian99.*FAIL: README.md names the releases of cmake/hosts.txt.*FAIL: docs/testing.md names the releases of cmake/hosts.txt]=])
# And CONTRIBUTING.md's map shown with a suite's folder left out of the
# tests' row and a row for a folder the tree has not, each of which it must name.
file(READ ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md text)
string(REPLACE "`elf/` (the ELF contract" "(the ELF contract" changed "${text}")
string(REPLACE "| `scripts/` |" "| `gone/` | a folder no more |\n| `scripts/` |" changed "${changed}")
if(changed STREQUAL text)
    message(FATAL_ERROR "CONTRIBUTING.md is not as docs_tables_decoy_map changes it: its map moved")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy-map-CONTRIBUTING.md "${changed}")
lumarix_add_test(docs_tables_decoy_map LABELS docs COMMAND ${docs_test} tables ${PROJECT_SOURCE_DIR}
    ENVIRONMENT CONTRIBUTING=${CMAKE_CURRENT_BINARY_DIR}/decoy-map-CONTRIBUTING.md
    PROPERTIES PASS_REGULAR_EXPRESSION [=[FAIL: CONTRIBUTING.md's map has a row for gone/, which the tree has not.*FAIL: CONTRIBUTING.md's tests/ row does not name the folder tests/elf/]=])
if(LUMARIX_RUNS_JVM)
    lumarix_add_test(docs_tracing LABELS docs trace
        COMMAND ${docs_test} tracing ${PROJECT_SOURCE_DIR} $<TARGET_FILE:eglfence>
                sh ${PROJECT_BINARY_DIR}/demo/run-demo-${LUMARIX_DEFAULT_DRIVER}.sh
                ${CMAKE_CURRENT_BINARY_DIR}/docs-tracing.png 32
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:" RUN_SERIAL ON)
    # A perf block that names a trace point the library has not must fail,
    # not pass as the kernel's refusal.
    string(REPLACE "wait_begin wait_end; do perf" "wait_begin wait_ended; do perf" perf_decoy "${tracing}")
    if(perf_decoy STREQUAL tracing)
        message(FATAL_ERROR "docs/tracing.md's perf loop is not the one the decoy renames a trace point of")
    endif()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy-tracing-perf.md "${perf_decoy}")
    lumarix_add_test(docs_tracing_decoy LABELS docs trace
        COMMAND ${docs_test} tracing ${PROJECT_SOURCE_DIR} $<TARGET_FILE:eglfence>
                sh ${PROJECT_BINARY_DIR}/demo/run-demo-${LUMARIX_DEFAULT_DRIVER}.sh
                ${CMAKE_CURRENT_BINARY_DIR}/docs-tracing-decoy.png 32
        ENVIRONMENT DOC=${CMAKE_CURRENT_BINARY_DIR}/decoy-tracing-perf.md
        PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: perf, as docs/tracing.md says" RUN_SERIAL ON)
endif()
# The docs' figures against the code and tables that define them; and copies
# with one figure changed each (docs/check.md's exits 1 and 2 swapped,
# README.md's size of a root, a glibc floor moved), a test
# each, which must name it.
lumarix_add_test(docs_figures LABELS docs COMMAND ${docs_test} figures ${PROJECT_SOURCE_DIR} ${CMAKE_READELF}
    PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
foreach(doc docs/check.md README.md docs/shipping.md docs/drivers.md docs/testing.md)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${doc})
    file(READ ${PROJECT_SOURCE_DIR}/${doc} text)
    if(doc STREQUAL "docs/check.md")
        string(REPLACE "| 1 | `returns-early`" "| 2 | `returns-early`" changed "${text}")
        string(REPLACE "| 2 | `absent`" "| 1 | `absent`" changed "${changed}")
        set(variable CHECK_DOC)
        set(named "FAIL: decoy-figures-check.md's exit of returns-early.*FAIL: decoy-figures-check.md's exit of absent")
    elseif(doc STREQUAL "README.md")
        string(REPLACE "about 7 GB once" "about 9 GB once" changed "${text}")
        set(variable README)
        set(named "FAIL: README.md's size of a Debian root .*: got \\[9 GB")
    elseif(doc STREQUAL "docs/testing.md")
        # A figure of the code's, the watchdogs' limit, said wrong.
        string(REGEX REPLACE "return fails within ([0-9]+) s" "return fails within 1\\1 s" changed "${text}")
        set(variable TESTING_DOC)
        set(named "FAIL: [^\n]*decoy-figures-testing.md gives 1[0-9]+ for the watchdogs' limit of a wait")
    elseif(doc STREQUAL "docs/drivers.md")
        # A figure of the proof's block said again in prose.
        file(STRINGS ${PROJECT_SOURCE_DIR}/proof/wait_proof.h rounds REGEX "^constexpr int kRateRounds = ")
        string(REGEX REPLACE "^[^=]*= ([0-9]+).*" "\\1" rounds "${rounds}")
        set(changed "${text}\n`mesa_wait_<driver>` runs ${rounds} rounds of each condition.\n")
        set(variable DRIVERS_DOC)
        set(named "FAIL: [^\n]*decoy-figures-drivers.md says a figure of docs/check.md's figures block \\('runs ${rounds} rounds'\\)")
    else()
        string(REPLACE "2.2.5 on x86_64" "2.17 on x86_64" changed "${text}")
        set(variable SHIPPING)
        set(named "FAIL: docs/shipping.md's glibc floor on x86_64 .*: got \\[2.17\\]")
    endif()
    if(changed STREQUAL text)
        message(FATAL_ERROR "${doc} is not as docs_figures_decoy changes it: its figure moved")
    endif()
    get_filename_component(file ${doc} NAME)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy-figures-${file} "${changed}")
    get_filename_component(name ${doc} NAME_WE)
    string(TOLOWER ${name} name)
    lumarix_add_test(docs_figures_decoy_${name} LABELS docs COMMAND ${docs_test} figures ${PROJECT_SOURCE_DIR} ${CMAKE_READELF}
        ENVIRONMENT ${variable}=${CMAKE_CURRENT_BINARY_DIR}/decoy-figures-${file}
        PROPERTIES PASS_REGULAR_EXPRESSION "${named}")
endforeach()

# The docs' rendered blocks (scripts/docs.sh, make docs) as the code and the
# tables render them; shown a copy of the docs with a figure of a block
# edited by hand, and the tables with a row more each (docs_tables_decoy's),
# each of which it must name.
set(render_docs bash ${PROJECT_SOURCE_DIR}/scripts/docs.sh --check $<TARGET_FILE:lumarix-eglfence-facts>)
lumarix_add_test(docs_rendered LABELS docs COMMAND ${render_docs}
    PROPERTIES PASS_REGULAR_EXPRESSION "ok:   every block of the docs is as rendered" FAIL_REGULAR_EXPRESSION "FAIL:")
set(edited_docs ${CMAKE_CURRENT_BINARY_DIR}/decoy-rendered)
file(MAKE_DIRECTORY ${edited_docs}/docs)
file(COPY ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${edited_docs})
file(GLOB docs_pages ${PROJECT_SOURCE_DIR}/docs/*.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${docs_pages})
file(COPY ${docs_pages} DESTINATION ${edited_docs}/docs)
file(READ ${PROJECT_SOURCE_DIR}/docs/check.md text)
string(REPLACE "| rounds of each condition with `--quick` | 8 |" "| rounds of each condition with `--quick` | 9 |" changed "${text}")
if(changed STREQUAL text)
    message(FATAL_ERROR "docs/check.md's figures are not as docs_rendered_decoy edits them: the block moved")
endif()
file(WRITE ${edited_docs}/docs/check.md "${changed}")
lumarix_add_test(docs_rendered_decoy LABELS docs COMMAND ${render_docs} ${edited_docs}
    PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: docs/check.md differs from its rendering.*-\\| rounds of each condition with `--quick` \\| 9 \\|")
# And a page whose block lost its end, its first block's (another block
# follows) or its last's: named, and never rendered over the rest of the
# page.
set(end "<!-- end rendered -->\n")
string(LENGTH "${end}" length)
foreach(which IN ITEMS first last)
    set(unended_docs ${CMAKE_CURRENT_BINARY_DIR}/decoy-unended-${which})
    file(MAKE_DIRECTORY ${unended_docs}/docs)
    file(COPY ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${unended_docs})
    file(COPY ${docs_pages} DESTINATION ${unended_docs}/docs)
    if(which STREQUAL "first")
        string(FIND "${text}" "${end}" at)
    else()
        string(FIND "${text}" "${end}" at REVERSE)
    endif()
    if(at EQUAL -1)
        message(FATAL_ERROR "docs/check.md has no rendered block for docs_rendered_decoy_unended_${which} to cut")
    endif()
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${text}" 0 ${at} head)
    string(SUBSTRING "${text}" ${after} -1 tail)
    file(WRITE ${unended_docs}/docs/check.md "${head}${tail}")
    lumarix_add_test(docs_rendered_decoy_unended_${which} LABELS docs COMMAND ${render_docs} ${unended_docs}
        PROPERTIES PASS_REGULAR_EXPRESSION "docs.sh: docs/check.md(:[0-9]+)?: the block '[a-z-]+' has no end")
endforeach()
lumarix_add_test(docs_rendered_decoy_tables LABELS docs COMMAND ${render_docs} ${PROJECT_SOURCE_DIR} ${decoy_tables}
    PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: docs/testing.md differs from its rendering.*riscv64.*decoydriver.*decoyplatform.*debian99")
