# The hardening Debian builds its programs with, for every target of this tree: position
# independent executables, a stack protector, read-only relocations resolved at start and,
# where the compiler optimises (fortify needs it), checked string and memory functions.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)
