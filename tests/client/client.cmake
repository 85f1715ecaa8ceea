# The client's windows and custom controls.
chat_add_test(tst_widgets SOURCES tst_widgets.cpp LIBS chatwidgets)
chat_add_test(tst_logintoserver SOURCES tst_logintoserver.cpp ModalDriver.h LIBS briskowin)
chat_add_test(tst_brisko SOURCES tst_brisko.cpp ModalDriver.h FakeEcho.h LIBS briskowin PORT3000
              TIMEOUT 180)
chat_add_test(tst_brisko_ostrel SOURCES tst_brisko_ostrel.cpp ModalDriver.h LIBS briskowin ostrelwin
              PORT3000 TIMEOUT 180)
# Each failed login explained, driven by its real cause in a network namespace of its own.
chat_add_test(tst_login_diagnosis SOURCES tst_login_diagnosis.cpp LIBS briskowin ostrelcore
              chattestclient TIMEOUT 180)
# Finding the server through Avahi, on a network of namespaces of the test's own.
chat_add_test(tst_brisko_discovery SOURCES tst_brisko_discovery.cpp
              LIBS briskowin servertestfixture ownlan TIMEOUT 180)
target_compile_definitions(tst_brisko_discovery PRIVATE OSTREL_FILE="$<TARGET_FILE:Ostrel>")
add_dependencies(tst_brisko_discovery Ostrel)
