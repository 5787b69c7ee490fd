# What a host's developer builds against, beside the public headers: the
# CMake package (find_package(Xel01500)), the pkg-config file xel01500.pc and
# the Debian package that CPack makes from an installed build (cpack -G DEB).
# The paths inside the CMake and pkg-config files are relative to where they
# are installed, so the installed tree may move as a whole.
include(CMakePackageConfigHelpers)

set(xel_module_file Pkg_Xel01500${CMAKE_SHARED_LIBRARY_SUFFIX})
set(xel_kit_dir ${CMAKE_BINARY_DIR}/kit)

set(XEL_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Xel01500)
configure_package_config_file(cmake/Xel01500Config.cmake.in ${xel_kit_dir}/Xel01500Config.cmake
  INSTALL_DESTINATION ${XEL_CMAKE_PACKAGE_DIR}
  PATH_VARS XEL_PACKAGE_DIR CMAKE_INSTALL_INCLUDEDIR)
# A 6.x host builds against any later 6.y; the word size must match.
write_basic_package_version_file(${xel_kit_dir}/Xel01500ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${xel_kit_dir}/Xel01500Config.cmake ${xel_kit_dir}/Xel01500ConfigVersion.cmake
  DESTINATION ${XEL_CMAKE_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place; a folder given as
# an absolute path stays absolute.
set(xel_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH xel_prefix_from_pc ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
foreach(dir IN ITEMS CMAKE_INSTALL_INCLUDEDIR XEL_PACKAGE_DIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(xel_pc_${dir} "${${dir}}")
  else()
    set(xel_pc_${dir} "\${prefix}/${${dir}}")
  endif()
endforeach()
configure_file(cmake/xel01500.pc.in ${xel_kit_dir}/xel01500.pc @ONLY)
install(FILES ${xel_kit_dir}/xel01500.pc DESTINATION ${xel_pkgconfig_dir})

# The Debian package: everything that is installed, under /usr, stripped,
# with the shared libraries it needs found by dpkg-shlibdeps. The module's
# folder holds libraries of the package itself, which dpkg-shlibdeps must
# know to leave them out of the dependencies (a path in the package's tree).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xel01500)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pkg_Xel01500 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Customer display driver package Pkg_Xel01500, its host stand-ins and tools")
set(CPACK_PACKAGE_DESCRIPTION
  "Pkg_Xel01500 drives a 2x20 customer display on a serial port from a point-of-sale host. The package holds the module with the stand-ins for the host's packages and the display library BemaCD32.dll, the public headers with their CMake and pkg-config files, the tools xel-host (host command line), xel-vdisplay (virtual display) and xel-bridge (the display for a point of sale in a web browser, with its systemd unit, not enabled).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${XEL_PACKAGE_DIR})
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkg-config, cmake, python3")
# No maintainer scripts: the libraries live in a private folder that the
# module and the tools find by their run paths, never through the system's
# library cache, so installing or removing the package has nothing to run and
# dpkg alone takes back every file it placed. CPack would otherwise write a
# postinst and a postrm that run ldconfig, because the private folder sits
# under /usr/lib; it leaves them out when the package names its own scripts
# of those names, and it adds no file that does not exist, so naming two that
# do not exist leaves the package without any.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${xel_kit_dir}/no-maintainer-scripts/postinst ${xel_kit_dir}/no-maintainer-scripts/postrm)
include(CPack)
