# What installs where, by component:
#   runtime  the library, the one file an app ships, and the check tool
#            (bin/lumarix-eglfence-check) for the app team's device
#   dev      header, CMake package, pkg-config file and the host's log
#            stand-in, to build against the runtime in the same prefix
#   debug    the split debug file, under lib/debug/.build-id
#   develop  out/<abi>/lib for this tree's own tools: the library and the
#            stand-in side by side; only when asked for by name
# A project that includes this one with add_subdirectory gets the runtime
# rule alone, and no stand-in.
set(LUMARIX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lumarix_eglfence)
# Named so that nobody takes it for the platform's own liblog.so.
set(LUMARIX_STANDIN_DIR ${CMAKE_INSTALL_LIBDIR}/lumarix_eglfence/host-liblog-standin)

if(NOT PROJECT_IS_TOP_LEVEL)
    install(TARGETS eglfence LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
    return()
endif()

install(TARGETS eglfence EXPORT lumarix_eglfence
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(TARGETS lumarix-eglfence-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/lumarix_eglfence.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# The stand-in is part of the package so that a development host can link
# and run against it; CMake hands its folder to the linker (-rpath-link).
set_target_properties(velmar_log PROPERTIES EXPORT_NAME host_liblog_standin)
install(TARGETS velmar_log EXPORT lumarix_eglfence
    LIBRARY DESTINATION ${LUMARIX_STANDIN_DIR} COMPONENT dev)
install(EXPORT lumarix_eglfence NAMESPACE lumarix:: FILE lumarix_eglfenceTargets.cmake
    DESTINATION ${LUMARIX_PACKAGE_DIR} COMPONENT dev)

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/lumarix_eglfenceConfig.cmake.in
    ${PROJECT_BINARY_DIR}/lumarix_eglfenceConfig.cmake
    INSTALL_DESTINATION ${LUMARIX_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lumarix_eglfenceConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lumarix_eglfenceConfig.cmake
              ${PROJECT_BINARY_DIR}/lumarix_eglfenceConfigVersion.cmake
    DESTINATION ${LUMARIX_PACKAGE_DIR} COMPONENT dev)

# pkg-config has no helper of CMake's: the file finds its prefix from where
# it lies (${pcfiledir}), so the package works wherever it is unpacked.
set(LUMARIX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH LUMARIX_PC_TO_PREFIX /${LUMARIX_PC_DIR} /)
string(REGEX REPLACE "/$" "" LUMARIX_PC_TO_PREFIX ${LUMARIX_PC_TO_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumarix_eglfence.pc.in
    ${PROJECT_BINARY_DIR}/lumarix_eglfence.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lumarix_eglfence.pc DESTINATION ${LUMARIX_PC_DIR} COMPONENT dev)

install(DIRECTORY ${PROJECT_BINARY_DIR}/debug/ DESTINATION ${CMAKE_INSTALL_LIBDIR}/debug COMPONENT debug)

install(TARGETS eglfence velmar_log LIBRARY DESTINATION lib COMPONENT develop EXCLUDE_FROM_ALL)
