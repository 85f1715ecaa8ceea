chat_add_test(tst_TranscriptView SOURCES tst_TranscriptView.cpp LIBS chatwidgets)
chat_add_test(tst_WorkMessage SOURCES tst_WorkMessage.cpp LIBS chatwidgets)
