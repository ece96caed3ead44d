# What `cmake --install` puts under CMAKE_INSTALL_PREFIX besides the programs (their
# install() lines sit with each target), and the Debian package `cpack` builds from it.
# Tests, benchmarks and fuzz targets have no install rules and stay out.

include(GNUInstallDirs)

install(FILES packaging/quarrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/quarrel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(QUARREL_PACKAGE_MAINTAINER "Quarrel developers <quarrel-dev@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarrel)
set(CPACK_PACKAGE_VENDOR "Quarrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for preparing and submitting commodity exchange bids")
set(CPACK_PACKAGE_DESCRIPTION
    "Quarrel prepares formula-priced bids and submits them into the trading sessions of a commodity exchange.\n\
The package also holds quarrel-cli, a diagnostic command line for the exchange's services, and\n\
exchange-sim, a simulated exchange to try the client on one machine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)

# Loaded at run time, so no library lookup finds them: the X11 platform plugin, the SQLite
# driver of exchange-sim, the Russian texts of the standard buttons, the window font.
set(quarrel_runtime_plugins "qt6-qpa-plugins, libqt6sql6-sqlite, qt6-translations-l10n, fonts-wine | fonts-liberation")

find_program(QUARREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUARREL_DPKG_SHLIBDEPS)
    # The libraries the programs link come from the installed files themselves.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${quarrel_runtime_plugins}")
else()
    # Debian 12's names of what the programs link.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "${quarrel_runtime_plugins}, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), \
libqt6network6 (>= 6.4), libqt6sql6 (>= 6.4), libssl3, libp11-3, zlib1g, libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
