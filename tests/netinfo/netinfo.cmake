# The Lumask window: with a scripted echo layer, and live against loopback and the
# test's own network namespaces.
chat_add_test(tst_fMain
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fMain.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptedEcho.h
          ${CMAKE_CURRENT_LIST_DIR}/ModalAnswer.h
  LIBS lumaskwin)
chat_add_test(tst_LumaskLive
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_LumaskLive.cpp ${CMAKE_CURRENT_LIST_DIR}/ModalAnswer.h
  LIBS lumaskwin testnetns)
