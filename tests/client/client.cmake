# The client's windows and custom controls.
chat_add_test(tst_widgets SOURCES tst_widgets.cpp LIBS chatwidgets)
chat_add_test(tst_logintoserver SOURCES tst_logintoserver.cpp ModalDriver.h LIBS briskowin)
chat_add_test(tst_brisko SOURCES tst_brisko.cpp ModalDriver.h FakeEcho.h LIBS briskowin PORT3000
              TIMEOUT 180)
chat_add_test(tst_brisko_ostrel SOURCES tst_brisko_ostrel.cpp ModalDriver.h LIBS briskowin ostrelwin
              PORT3000 TIMEOUT 180)
