# chat_add_test(<name> SOURCES <files...> LIBS <targets...> [PORT3000] [TIMEOUT <s>])
# A Qt Test executable registered with CTest, run offscreen. Tests that use the
# programs' fixed port 3000 take a shared lock so that CTest never runs two at once.
# No test reaches the machine's system bus: an Avahi daemon there would announce and
# browse on the real network. Discovery tests bring buses and daemons of their own.
set(CHAT_TEST_NO_SYSTEM_BUS "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/ostrel-tests-use-their-own-bus")
function(chat_add_test name)
  cmake_parse_arguments(T "PORT3000" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;${CHAT_TEST_NO_SYSTEM_BUS}")
  if(T_PORT3000)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK port3000)
  endif()
endfunction()
