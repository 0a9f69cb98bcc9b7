# Install rules and the Debian package: the three programs, the resources in the data folder, the
# desktop entry, icons, metainfo, manual pages, shell completion and the dev server's systemd unit.

set(_resources ${PROJECT_SOURCE_DIR}/resources)
set(_generated ${PROJECT_BINARY_DIR}/install)

install(TARGETS stowra-cli stowra-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop entry, the metainfo, the manual pages' texts and the completions go to their own places.
install(DIRECTORY ${_resources}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/stowra
        PATTERN desktop EXCLUDE PATTERN man EXCLUDE PATTERN completion EXCLUDE)

set(_man_pages stowra-cli stowra-devserver)
if(TARGET stowra)
  list(APPEND _man_pages stowra)
  install(TARGETS stowra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  configure_file(${_resources}/desktop/stowra.desktop.in ${_generated}/${STOWRA_APP_ID}.desktop @ONLY)
  configure_file(${_resources}/desktop/stowra.metainfo.xml.in ${_generated}/${STOWRA_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${_generated}/${STOWRA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_generated}/${STOWRA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icons are drawn in stowra.svg; scripts/render-icons renders the PNGs of the theme's sizes.
  foreach(_size 16 22 24 32 48 64 128 256 512)
    install(FILES ${_resources}/icons/stowra-${_size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME ${STOWRA_APP_ID}.png)
  endforeach()
  install(FILES ${_resources}/icons/stowra.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${STOWRA_APP_ID}.svg)
endif()

# Manual pages from each program's --help and --version, with the sections of resources/man/*.h2m.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man is needed for the manual pages (scripts/install-deps installs it)")
endif()
foreach(_program IN LISTS _man_pages)
  set(_page ${_generated}/man/${_program}.1)
  add_custom_command(OUTPUT ${_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}/man
    COMMAND ${HELP2MAN} --no-info --include ${_resources}/man/${_program}.h2m --output ${_page}
            $<TARGET_FILE:${_program}>
    DEPENDS ${_program} ${_resources}/man/${_program}.h2m
    COMMENT "Writing the manual page of ${_program}")
  list(APPEND _pages ${_page})
endforeach()
add_custom_target(stowra_man_pages ALL DEPENDS ${_pages})
install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(STOWRA_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions CACHE STRING
    "Where zsh completion functions go (relative to the prefix)")
install(FILES ${_resources}/completion/stowra-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME stowra-cli)
install(FILES ${_resources}/completion/_stowra-cli DESTINATION ${STOWRA_ZSH_COMPLETION_DIR})

# The unit names the server by its installed path, known only when the prefix is (--prefix, CPack).
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/devserver/stowra-devserver.service\" _unit)
  set(_packaged \"ExecStart=/usr/local/bin/stowra-devserver \")
  string(FIND \"\${_unit}\" \"\${_packaged}\" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR \"stowra-devserver.service no longer starts /usr/local/bin/stowra-devserver\")
  endif()
  string(REPLACE \"\${_packaged}\" \"ExecStart=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/stowra-devserver \"
         _unit \"\${_unit}\")
  set(_unit_file \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/stowra-devserver.service\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${_unit_file}\")
  file(WRITE \"\$ENV{DESTDIR}\${_unit_file}\" \"\${_unit}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_unit_file}\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stowra)
set(CPACK_PACKAGE_VENDOR "The Stowra developers")
set(CPACK_PACKAGE_CONTACT "The Stowra developers <stowra@example.com>" CACHE STRING "Package maintainer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client for a company's online file storage")
set(CPACK_PACKAGE_DESCRIPTION
    "The windowed client stowra, the command-line client stowra-cli and the reference storage server stowra-devserver.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${STOWRA_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not seen by dpkg-shlibdeps: the stored passwords need a secret service; Qt's dialogs read their
# Japanese texts from the translations, and the theme's icon folders come with hicolor.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, qt6-translations-l10n, hicolor-icon-theme")
include(CPack)
