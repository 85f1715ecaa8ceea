chat_add_test(tst_netfacts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_netfacts.cpp LIBS chatnet)
chat_add_test(tst_ReverseLookup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ReverseLookup.cpp LIBS chatnet TIMEOUT 60)
