# libFuzzer targets; built only with clang (scripts/fuzz.sh configures such a build).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "OSTREL_BUILD_FUZZ needs clang (CC=clang CXX=clang++); no fuzz targets")
  return()
endif()

# The code under test gets the fuzzer's coverage and the address sanitizer.
target_compile_options(chatprotocol PRIVATE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)

add_executable(fuzz_chatline fuzz_chatline.cpp)
target_compile_options(fuzz_chatline PRIVATE -fsanitize=fuzzer,address -fno-omit-frame-pointer)
target_link_options(fuzz_chatline PRIVATE -fsanitize=fuzzer,address)
target_link_libraries(fuzz_chatline PRIVATE chatprotocol)

target_compile_options(chatnet PRIVATE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)

add_executable(fuzz_lineframer fuzz_lineframer.cpp)
target_compile_options(fuzz_lineframer PRIVATE -fsanitize=fuzzer,address -fno-omit-frame-pointer)
target_link_options(fuzz_lineframer PRIVATE -fsanitize=fuzzer,address)
target_link_libraries(fuzz_lineframer PRIVATE chatnet)
