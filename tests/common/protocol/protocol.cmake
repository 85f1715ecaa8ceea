chat_add_test(tst_VekParser SOURCES tst_VekParser.cpp LIBS chatprotocol)
chat_add_test(tst_ChatLine SOURCES tst_ChatLine.cpp LIBS chatprotocol)
# The interpreter, writing into the real transcript widget.
chat_add_test(tst_WorkMessage SOURCES tst_WorkMessage.cpp LIBS chatwidgets)
