chat_add_test(tst_VekParser SOURCES tst_VekParser.cpp LIBS chatprotocol)
chat_add_test(tst_ChatLine SOURCES tst_ChatLine.cpp LIBS chatprotocol)
