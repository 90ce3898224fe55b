# Install rules and the Debian package. Included once from the top-level CMakeLists.txt.
#
#   cmake --install build/release --prefix /usr/local      install from source
#   cpack --config build/release/CPackConfig.cmake -G DEB  the .deb, installing into /usr
include(GNUInstallDirs)

set(MASKORA_APP_ID io.github.maskora.Maskora)
set(maskora_data ${PROJECT_SOURCE_DIR}/data)

foreach(program maskora maskora-cli)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

# The desktop integration and the manual belong to the window program.
if(MASKORA_WITH_UI)
    install(FILES ${maskora_data}/${MASKORA_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${maskora_data}/${MASKORA_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    foreach(size 32 64 128)
        install(FILES ${maskora_data}/icons/${size}x${size}/${MASKORA_APP_ID}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${maskora_data}/icons/${MASKORA_APP_ID}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${maskora_data}/man/maskora.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET maskora-cli)
    install(FILES ${maskora_data}/man/maskora-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME maskora)
set(CPACK_PACKAGE_VENDOR "The Maskora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/maskora/maskora")
set(CPACK_PACKAGE_CONTACT "The Maskora developers <maskora@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary above is the first line; this is the long description under it.
set(CPACK_PACKAGE_DESCRIPTION
    "Maskora shows a bitmap in a borderless window docked at a small dialog. A click\n\
on a colour keys it out: the window takes the shape of every other pixel, so the\n\
desktop shows and clicks pass through the keyed pixels. Shapes are combined, saved\n\
to and loaded from region data files. maskora-cli builds and inspects region\n\
files without a display.")
include(CPack)
