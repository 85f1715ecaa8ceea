# A chat client on real sockets, for every server test; it needs no widget.
add_library(chattestclient STATIC ChatTestClient.cpp ChatTestClient.h)
target_include_directories(chattestclient PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(chattestclient PUBLIC Qt6::Test Qt6::Network)

add_library(servertestfixture STATIC ServerFixture.cpp ServerFixture.h
  ServerUnderTest.cpp ServerUnderTest.h OstreldProcess.cpp OstreldProcess.h)
target_link_libraries(servertestfixture PUBLIC chattestclient ostrelwin Qt6::Test Qt6::Network)
target_compile_definitions(servertestfixture PRIVATE OSTRELD_FILE="$<TARGET_FILE:ostreld>")
add_dependencies(servertestfixture ostreld)

chat_add_test(tst_OstrelRouting SOURCES tst_OstrelRouting.cpp LIBS servertestfixture PORT3000 TIMEOUT 180)
# The same routing cases against the headless program.
add_test(NAME tst_OstrelRouting_ostreld COMMAND tst_OstrelRouting)
set_tests_properties(tst_OstrelRouting_ostreld PROPERTIES TIMEOUT 180 RESOURCE_LOCK port3000
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;OSTREL_SERVER=ostreld;${CHAT_TEST_NO_SYSTEM_BUS}")
# The headless program end to end, as a process of its own.
chat_add_test(tst_Ostreld SOURCES tst_Ostreld.cpp LIBS servertestfixture PORT3000 TIMEOUT 180)
chat_add_test(tst_OstrelWindow SOURCES tst_OstrelWindow.cpp LIBS servertestfixture PORT3000 TIMEOUT 180)
chat_add_test(tst_OstrelLoad SOURCES tst_OstrelLoad.cpp LIBS servertestfixture PORT3000 TIMEOUT 300)
# In a network namespace of its own: port 3000 there is its own.
chat_add_test(tst_OstrelLookup SOURCES tst_OstrelLookup.cpp PrivateResolver.cpp PrivateResolver.h
  LIBS servertestfixture TIMEOUT 120)
chat_add_test(tst_OstrelHostile SOURCES tst_OstrelHostile.cpp LIBS servertestfixture PORT3000 TIMEOUT 600)
