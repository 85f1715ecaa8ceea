# Installation (GNUInstallDirs) and the Debian packages built by CPack, one per component:
#   ostrel-chat  (component chat)     the windowed programs Ostrel, Brisko and Lumask
#   ostreld      (component ostreld)  the headless server and its systemd unit, when built
#   cmake --install build --prefix /usr/local
#   cd build && cpack -G DEB        -> ostrel-chat_1.0.0.0_amd64.deb, ostreld_1.0.0.0_amd64.deb
include(${CMAKE_CURRENT_LIST_DIR}/InstallHelpers.cmake)

set(_programs Ostrel Brisko Lumask)
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)

# Packaging takes what is built and does not rebuild the whole tree (tests included) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# --- ostrel-chat -------------------------------------------------------------------------
foreach(_p IN LISTS _programs)
  ostrel_install_program(${_p} COMPONENT chat)
  ostrel_install_gzip(${_pkg}/man/${_p}.1 ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT chat)
  install(FILES ${PROJECT_SOURCE_DIR}/data/applications/${_p}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT chat)
  install(FILES ${PROJECT_SOURCE_DIR}/data/metainfo/org.example.${_p}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT chat)
endforeach()

# Icons into the hicolor theme: data/icons/<n>x<n>/<Program>.png and the scalable drawing.
set(_icons ${PROJECT_SOURCE_DIR}/data/icons)
file(GLOB _icon_pngs CONFIGURE_DEPENDS ${_icons}/*x*/*.png)
foreach(_png IN LISTS _icon_pngs)
  get_filename_component(_dir ${_png} DIRECTORY)
  get_filename_component(_size ${_dir} NAME)
  get_filename_component(_name ${_png} NAME_WE)
  if(_name IN_LIST _programs)
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps
            COMPONENT chat)
  endif()
endforeach()
foreach(_p IN LISTS _programs)
  file(GLOB _svg CONFIGURE_DEPENDS ${_icons}/${_p}.svg ${_icons}/scalable/${_p}.svg)
  list(SORT _svg)
  if(_svg)
    list(GET _svg 0 _svg)
    install(FILES ${_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            COMPONENT chat)
  endif()
endforeach()
ostrel_install_package_docs(ostrel-chat COMPONENT chat)

# --- ostreld -----------------------------------------------------------------------------
set(CPACK_COMPONENTS_ALL chat)
if(TARGET ostreld)
  list(APPEND CPACK_COMPONENTS_ALL ostreld)
  ostrel_install_program(ostreld COMPONENT ostreld)
  ostrel_install_gzip(${_pkg}/man/ostreld.8 ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT ostreld)
  # Where Debian keeps the units of packages (not CMAKE_INSTALL_LIBDIR, which is multiarch).
  install(FILES ${_pkg}/ostreld/ostreld.service DESTINATION lib/systemd/system
          COMPONENT ostreld)
  ostrel_install_package_docs(ostreld COMPONENT ostreld)
endif()

# --- The Debian packages -----------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME ostrel-chat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${OSTREL_COMPANY})
set(CPACK_PACKAGE_CONTACT "${OSTREL_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_MAINTAINER}")
# The libraries of each package come from dpkg-shlibdeps over its own programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Makes each package's summary the first line of its own description (read by cpack).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackSummary.cmake)

set(CPACK_DEBIAN_CHAT_PACKAGE_NAME ostrel-chat)
set(CPACK_DEBIAN_CHAT_DESCRIPTION
    "LAN chat server Ostrel, chat client Brisko and network tool Lumask\n"
    "Ostrel is a chat server for a local network (TCP port 3000, up to 15 users).\n"
    "Brisko is its chat client, Lumask a tool that shows the computer's address,\n"
    "host name and MAC address and pings other hosts. German user interface.")
string(JOIN "" CPACK_DEBIAN_CHAT_DESCRIPTION ${CPACK_DEBIAN_CHAT_DESCRIPTION})
# The xcb platform plugin ships in libqt6gui6; the fonts the windows are laid out for and
# setcap for the post-install step are not linked, so they are named here.
set(CPACK_DEBIAN_CHAT_PACKAGE_DEPENDS "fonts-liberation, libcap2-bin, qt6-translations-l10n")
set(CPACK_DEBIAN_CHAT_PACKAGE_CONTROL_EXTRA ${_pkg}/ostrel-chat/postinst)

set(CPACK_DEBIAN_OSTRELD_PACKAGE_NAME ostreld)
set(CPACK_DEBIAN_OSTRELD_DESCRIPTION
    "LAN chat server for Brisko clients, run as a system service\n"
    "ostreld serves the chat of the Brisko clients on TCP port 3000 (up to 15 users)\n"
    "without a window. It runs as a systemd service under a dynamic user, and its\n"
    "transcript goes to the journal.")
string(JOIN "" CPACK_DEBIAN_OSTRELD_DESCRIPTION ${CPACK_DEBIAN_OSTRELD_DESCRIPTION})
set(CPACK_DEBIAN_OSTRELD_PACKAGE_CONTROL_EXTRA
    ${_pkg}/ostreld/postinst ${_pkg}/ostreld/prerm ${_pkg}/ostreld/postrm)
include(CPack)
