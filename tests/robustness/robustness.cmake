# robustness: a run of the window tests in a scratch checkout, stopped every
# way a run can end early, leaves no server, folder or test process behind,
# and the same run then passes (robustness/stop-a-run.sh); on the host, the
# servers' stops and make's, killed, too: the same scripts on every ABI.
if(NOT LUMARIX_SANITIZER)
    set(parts clients)
    if(on_host)
        set(parts all)
    endif()
    lumarix_add_test(robustness LABELS robustness
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/stop-a-run.sh ${PROJECT_SOURCE_DIR}
                ${LUMARIX_ABI} ${LUMARIX_DEFAULT_DRIVER} ${CMAKE_CURRENT_BINARY_DIR}/robustness ${parts}
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
endif()
# And, on the host, what the project's scripts promise, each with stand-ins
# for what would take minutes or a machine of another kind:
#   make_promises  the Makefile: every tree run whichever fails, LABELS=,
#                  wrong input refused, the host chosen from os-release,
#                  make -f, make demo failing on a wrong image
#   run_promises   a run of make: one per checkout, ended with its make
#                  however it ends, its TMPDIR folder and lock with it, one
#                  demo right after another
#   root_promises  scripts/debian-root.sh: runs that end with their make,
#                  roots made and removed under a lock, healed, never removed
#                  in use, one run per checkout, input checked on the host
#                  (debootstrap a stand-in that makes a small root; as root)
#   deps_promises  scripts/ensure-deps.sh: a new machine, one missing a
#                  package of one architecture or an architecture, one
#                  without root, a Debian root (dpkg and apt stand-ins)
if(on_host)
    foreach(promises make run root deps)
        lumarix_add_test(${promises}_promises LABELS robustness
            COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${promises}-promises.sh ${PROJECT_SOURCE_DIR}
                    ${CMAKE_CURRENT_BINARY_DIR}/${promises}-promises
            PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:" SKIP_REGULAR_EXPRESSION "SKIPPED:")
    endforeach()
endif()
# A driver's server that dies under its clients (virgl's): the check tool's
# run then and one after fail with the driver's reason within 10 s, and the
# stop leaves nothing; on the host, the driver's client code being the
# same on every ABI.
if(on_host)
    foreach(driver IN LISTS drivers)
        lumarix_driver_server(${driver} start stop client)
        if(client)
            lumarix_driver_environment(${driver} served_environment)
            lumarix_add_test(server_${driver}_dies LABELS robustness
                COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/server-dies.sh ${PROJECT_SOURCE_DIR} ${driver}
                        ${CMAKE_CURRENT_BINARY_DIR}/server-${driver}-dies $<TARGET_FILE:lumarix-eglfence-check>
                ENVIRONMENT ${served_environment} ${library_path}
                PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
        endif()
    endforeach()
endif()
# The servers' and clients' lives (server-promises.sh): a window platform's
# server, its watcher and its token, and the clients of it and of a driver's
# server, each dying with its runner; on the host.
if(on_host)
    set(served_platform)
    foreach(platform IN LISTS LUMARIX_PLATFORMS)
        lumarix_platform_system(${platform} system)
        if(NOT served_platform AND NOT system STREQUAL "surfaceless")
            set(served_platform ${platform})
        endif()
    endforeach()
    set(served_driver)
    foreach(driver IN LISTS drivers)
        lumarix_driver_server(${driver} start stop client)
        if(NOT served_driver AND client)
            set(served_driver ${driver})
        endif()
    endforeach()
    if(served_platform)
        lumarix_add_test(server_promises LABELS robustness
            COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/server-promises.sh ${PROJECT_SOURCE_DIR} ${served_platform} ${served_driver}
            PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    endif()
endif()
