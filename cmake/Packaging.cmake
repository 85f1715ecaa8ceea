# Installation (GNUInstallDirs) and the Debian package built by CPack.
#   cmake --install build --prefix /usr/local
#   cd build && cpack -G DEB        -> ostrel-chat_1.0.0.0_amd64.deb

set(_programs Ostrel Brisko Lumask)

# Packaging takes what is built and does not rebuild the whole tree (tests included) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS ${_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Installed programs lose their debug information but keep the symbol table, so that the
# unhandled-error report still names the functions on the stack.
if(CMAKE_OBJCOPY)
  install(CODE "
    foreach(_p ${_programs})
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${_p}\")
    endforeach()")
endif()

foreach(_p IN LISTS _programs)
  install(FILES ${PROJECT_SOURCE_DIR}/data/applications/${_p}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endforeach()

# Icons into the hicolor theme: data/icons/<n>x<n>/<Program>.png and the scalable drawing.
set(_icons ${PROJECT_SOURCE_DIR}/data/icons)
file(GLOB _icon_pngs CONFIGURE_DEPENDS ${_icons}/*x*/*.png)
foreach(_png IN LISTS _icon_pngs)
  get_filename_component(_dir ${_png} DIRECTORY)
  get_filename_component(_size ${_dir} NAME)
  get_filename_component(_name ${_png} NAME_WE)
  if(_name IN_LIST _programs)
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps)
  endif()
endforeach()
foreach(_p IN LISTS _programs)
  file(GLOB _svg CONFIGURE_DEPENDS ${_icons}/${_p}.svg ${_icons}/scalable/${_p}.svg)
  list(SORT _svg)
  if(_svg)
    list(GET _svg 0 _svg)
    install(FILES ${_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endforeach()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-chat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${OSTREL_COMPANY})
set(CPACK_PACKAGE_CONTACT "${OSTREL_COMPANY}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LAN chat server Ostrel, chat client Brisko and network tool Lumask")
set(CPACK_PACKAGE_DESCRIPTION
    "Ostrel is a chat server for a local network (TCP port 3000, up to 15 users).\n"
    "Brisko is its chat client, Lumask a tool that shows the computer's address,\n"
    "host name and MAC address and pings other hosts. German user interface.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_COMPANY}")
# The libraries come from dpkg-shlibdeps (the xcb platform plugin ships in libqt6gui6); the
# fonts the windows are laid out for and setcap for the post-install step are not linked,
# so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, libcap2-bin, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
