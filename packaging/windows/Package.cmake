# The Windows setup program (CPack NSIS) and the portable zip (CPack ZIP), from the windows preset:
# `cpack -G NSIS` and `cpack -G ZIP` in build/windows (scripts/windows.sh). Both hold the same
# files: the two programs, Qt's libraries and plugins and MinGW's runtime beside them
# (cmake/WindowsRuntime.cmake), and the licence.
set(CPACK_PACKAGE_NAME Talvento)
set(CPACK_PACKAGE_VENDOR Orbisk)
set(CPACK_PACKAGE_CONTACT "Orbisk <talvento@orbisk.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Talvento: collect proxy addresses from files, the clipboard or text")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Talvento-${PROJECT_VERSION}-win64)
# The folder and the key of the installed program carry no version, so that a new version finds
# and replaces the one installed before it.
set(CPACK_PACKAGE_INSTALL_DIRECTORY Talvento)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Talvento)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The setup program's name ends in -setup (packaging/windows/PackageFileName.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageFileName.cmake)

# Per machine, into the 64-bit Program Files folder, by a 64-bit setup program.
set(CPACK_NSIS_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/makensis-amd64)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME Talvento)
set(CPACK_NSIS_DISPLAY_NAME Talvento)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/talvento.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/talvento.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME Talvento.exe)
# The wizard's pictures, made from the icon by scripts/make-icon.py, and its bottom line.
set(CPACK_NSIS_MUI_HEADERIMAGE ${PROJECT_SOURCE_DIR}/assets/talvento-setup-header.bmp)
set(CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP ${PROJECT_SOURCE_DIR}/assets/talvento-setup-side.bmp)
set(CPACK_NSIS_MUI_UNWELCOMEFINISHPAGE_BITMAP ${PROJECT_SOURCE_DIR}/assets/talvento-setup-side.bmp)
# CPACK_NSIS_BRANDING_TEXT always trims the line with /TRIMLEFT, which makensis refuses on Linux.
set(CPACK_NSIS_DEFINES "BrandingText 'Talvento ${PROJECT_VERSION}'")
set(CPACK_NSIS_URL_INFO_ABOUT https://orbisk.example/)
set(CPACK_NSIS_CONTACT talvento@orbisk.example)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The Start-menu entry, with the program's own icon. The programs stand in the install folder
# itself, not in the bin folder below it where CPack's own entries would look for them.
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Talvento.lnk' '$INSTDIR\\\\Talvento.exe' '' '$INSTDIR\\\\Talvento.exe' 0")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Talvento.lnk'")

include(CPack)
