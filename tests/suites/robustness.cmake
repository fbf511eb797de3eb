# robustness: a run of the window tests in a scratch checkout, stopped every
# way a run can end early, leaves no server, folder or test process behind,
# and the same run then passes (robustness/stop-a-run.sh).
if(NOT LUMARIX_SANITIZER)
    lumarix_add_test(robustness LABELS robustness
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/robustness/stop-a-run.sh ${PROJECT_SOURCE_DIR}
                ${LUMARIX_ABI} ${LUMARIX_DEFAULT_DRIVER} ${CMAKE_CURRENT_BINARY_DIR}/robustness
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
endif()
# And what the Makefile promises (robustness/make-promises.sh): every tree
# run whichever fails, LABELS=, wrong input refused, make demo failing on a
# wrong image. On the host: the Makefile is the same for every ABI.
if(on_host)
    lumarix_add_test(make_promises LABELS robustness
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/robustness/make-promises.sh ${PROJECT_SOURCE_DIR}
                ${CMAKE_CURRENT_BINARY_DIR}/make-promises
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
endif()
# And what scripts/debian-root.sh promises (robustness/root-promises.sh):
# runs that end with their make, roots made and removed under a lock, healed,
# never removed in use, one run per checkout, input checked on the host. Its
# debootstrap is a stand-in that makes a small root; needs root.
if(on_host)
    lumarix_add_test(root_promises LABELS robustness
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/robustness/root-promises.sh ${PROJECT_SOURCE_DIR}
                ${CMAKE_CURRENT_BINARY_DIR}/root-promises
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:" SKIP_REGULAR_EXPRESSION "SKIPPED:")
endif()
# And what scripts/ensure-deps.sh promises on machines the suite never is
# (robustness/deps-promises.sh): a new one, one missing a package of one
# architecture, or an architecture, one without root, a Debian root; with
# stand-ins for dpkg and apt.
if(on_host)
    lumarix_add_test(deps_promises LABELS robustness
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/robustness/deps-promises.sh ${PROJECT_SOURCE_DIR}
                ${CMAKE_CURRENT_BINARY_DIR}/deps-promises
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
endif()
