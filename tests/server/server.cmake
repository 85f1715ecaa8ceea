add_library(servertestfixture STATIC ChatTestClient.cpp ChatTestClient.h ServerFixture.cpp ServerFixture.h)
target_link_libraries(servertestfixture PUBLIC ostrelwin Qt6::Test Qt6::Network)

chat_add_test(tst_UserSlots SOURCES tst_UserSlots.cpp LIBS ostrelwin)
chat_add_test(tst_OstrelRouting SOURCES tst_OstrelRouting.cpp LIBS servertestfixture PORT3000 TIMEOUT 180)
chat_add_test(tst_OstrelWindow SOURCES tst_OstrelWindow.cpp LIBS servertestfixture PORT3000 TIMEOUT 180)
chat_add_test(tst_OstrelLoad SOURCES tst_OstrelLoad.cpp LIBS servertestfixture PORT3000 TIMEOUT 300)
# In a network namespace of its own: port 3000 there is its own.
chat_add_test(tst_OstrelLookup SOURCES tst_OstrelLookup.cpp PrivateResolver.cpp PrivateResolver.h
  LIBS servertestfixture TIMEOUT 120)
chat_add_test(tst_OstrelHostile SOURCES tst_OstrelHostile.cpp LIBS servertestfixture PORT3000 TIMEOUT 600)
