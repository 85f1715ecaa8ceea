# The application frame: version information, about box, error report and its log.
chat_add_test(tst_VersionInfo SOURCES tst_VersionInfo.cpp LIBS appframe)
add_dependencies(tst_VersionInfo Ostrel Brisko Lumask)
target_compile_definitions(tst_VersionInfo PRIVATE
  OSTREL_FILE="$<TARGET_FILE:Ostrel>" BRISKO_FILE="$<TARGET_FILE:Brisko>"
  LUMASK_FILE="$<TARGET_FILE:Lumask>"
  EXPECTED_COMPANY="${OSTREL_COMPANY}" EXPECTED_COPYRIGHT="${OSTREL_COPYRIGHT}")
chat_add_test(tst_ErrorLog SOURCES tst_ErrorLog.cpp LIBS framecore)
chat_add_test(tst_About SOURCES tst_About.cpp LIBS appframe)
chat_program_info(tst_About PRODUCT Lumask)
target_compile_definitions(tst_About PRIVATE EXPECTED_COPYRIGHT="${OSTREL_COPYRIGHT}")
chat_add_test(tst_ExceptDlg SOURCES tst_ExceptDlg.cpp LIBS appframe)
chat_add_test(tst_OstrelFrame SOURCES tst_OstrelFrame.cpp LIBS ostrelwin PORT3000)
chat_add_test(tst_LumaskFrame SOURCES tst_LumaskFrame.cpp LIBS lumaskwin)
target_include_directories(tst_LumaskFrame PRIVATE ${PROJECT_SOURCE_DIR}/tests/netinfo)
chat_add_test(tst_BriskoFrame SOURCES tst_BriskoFrame.cpp LIBS briskowin)
target_include_directories(tst_BriskoFrame PRIVATE ${PROJECT_SOURCE_DIR}/tests/client)
chat_add_test(tst_ConsoleApplication SOURCES tst_ConsoleApplication.cpp LIBS framecore)
chat_forbid_links(tst_ConsoleApplication Qt6::Gui Qt6::Widgets)
