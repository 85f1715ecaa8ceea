chat_add_test(tst_LineFramer SOURCES tst_LineFramer.cpp LIBS chatnet TIMEOUT 60)
chat_add_test(tst_IpServer SOURCES tst_IpServer.cpp TcpEventLog.h RawPeer.h LIBS chatnet TIMEOUT 120)
chat_add_test(tst_IpClient SOURCES tst_IpClient.cpp TcpEventLog.h RawPeer.h LIBS chatnet TIMEOUT 120)
