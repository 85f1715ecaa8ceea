chat_add_test(tst_netfacts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_netfacts.cpp LIBS chatnet)
