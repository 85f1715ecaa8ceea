# Install steps the Debian packages share.

find_program(OSTREL_GZIP gzip REQUIRED)

# ostrel_install_program(<target> COMPONENT <c>)
# Installs a program without its debug information but with its symbol table, so that the
# unhandled-error report still names the functions on the stack.
function(ostrel_install_program target)
  cmake_parse_arguments(P "" "COMPONENT" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${P_COMPONENT})
  if(CMAKE_OBJCOPY)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")"
      COMPONENT ${P_COMPONENT})
  endif()
endfunction()

# ostrel_install_gzip(<file> <destination> COMPONENT <c> [RENAME <name>])
# Installs <file> as <destination>/<name>.gz, compressed as Debian wants documentation:
# gzip -9n, without name and time stamp, so that a rebuild gives the same bytes.
function(ostrel_install_gzip file destination)
  cmake_parse_arguments(G "" "COMPONENT;RENAME" "" ${ARGN})
  get_filename_component(name "${file}" NAME)
  if(G_RENAME)
    set(name ${G_RENAME})
  endif()
  install(CODE "
    set(_gz \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}.gz\")
    message(STATUS \"Installing: \${_gz}\")
    get_filename_component(_dir \"\${_gz}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${_dir}\")
    execute_process(COMMAND \"${OSTREL_GZIP}\" -9nc \"${file}\" OUTPUT_FILE \"\${_gz}\"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR \"gzip ${file}: \${_rc}\")
    endif()
    file(CHMOD \"\${_gz}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)"
    COMPONENT ${G_COMPONENT})
endfunction()

# ostrel_install_package_docs(<package> COMPONENT <c>)
# What Debian puts in usr/share/doc/<package>: the copyright file and the changelog (one
# for both packages, made from packaging/); and the package's lintian overrides,
# packaging/<package>/lintian-overrides.
function(ostrel_install_package_docs package)
  cmake_parse_arguments(D "" "COMPONENT" "" ${ARGN})
  set(PACKAGE ${package})
  string(REGEX REPLACE "^Copyright \\(C\\) " "" OSTREL_COPYRIGHT_YEARS "${OSTREL_COPYRIGHT}")
  set(out ${PROJECT_BINARY_DIR}/packaging/${package})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${out}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${out}/changelog @ONLY)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(FILES ${out}/copyright DESTINATION ${doc} COMPONENT ${D_COMPONENT})
  # A package built here is native (no Debian revision), so its changelog is changelog.gz.
  ostrel_install_gzip(${out}/changelog ${doc} COMPONENT ${D_COMPONENT})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${package}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
          COMPONENT ${D_COMPONENT})
endfunction()
