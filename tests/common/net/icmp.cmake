chat_add_test(tst_ipicmp SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ipicmp.cpp LIBS chatnet testnetns)
chat_add_test(tst_icmppacket SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icmppacket.cpp LIBS chatnet)
