if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/Package.cmake)
    return()
endif()

# The Debian package: `cpack -G DEB` in a build of the release preset (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvento)
set(CPACK_PACKAGE_VENDOR Orbisk)
set(CPACK_PACKAGE_CONTACT "Orbisk <talvento@orbisk.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collect proxy addresses from files, the clipboard or text")
# Debian wants the lines of the long description under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Talvento finds proxy addresses (an IPv4 address, a colon and a TCP port) in
plain text: the text-like files below a folder, the clipboard, or text pasted
into its window. It lists every valid address once per run, sorts the list as
text or groups it by port, and saves it to a file. The command
talvento-harvest does the same without a window, for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Whatever the umask of the build, folders in the package are rwxr-xr-x, as Debian wants.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
# The dependencies are the libraries the programs link, as dpkg-shlibdeps finds them, and the one
# font the window's fixed layout is measured in, which no library check can find: in another font
# its labels are cut off.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation2)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
