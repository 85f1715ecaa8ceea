# chat_program_info(<target> [PRODUCT <name>] [NO_ORIGINAL_FILENAME])
# Puts the version information into the program file (a section ".vekversion" read back by
# TVersionInfo) and embeds the program's icon as the resource ":/icons/<name>.png".
# Everything comes from one place: the project version and OSTREL_COMPANY / OSTREL_COPYRIGHT.

set(CHAT_ICON_DIR ${CMAKE_CURRENT_LIST_DIR}/../data/icons)

# Appends one NUL-ended text field, as C byte literals, to the variable named by out_var.
function(_chat_blob_field out_var text)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  set(${out_var} "${${out_var}}${bytes}0x00,\n" PARENT_SCOPE)
endfunction()

function(chat_program_info target)
  cmake_parse_arguments(P "NO_ORIGINAL_FILENAME" "PRODUCT" "" ${ARGN})
  if(NOT P_PRODUCT)
    set(P_PRODUCT ${target})
  endif()
  set(original ${P_PRODUCT})
  if(P_NO_ORIGINAL_FILENAME)
    set(original "")
  endif()
  set(version ${CMAKE_PROJECT_VERSION})
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()

  # German, code page 1252.
  set(table 040704E4)
  set(blob "")
  _chat_blob_field(blob "VEKVERSIONINFO1")
  _chat_blob_field(blob "FIXED")
  foreach(round 1 2)
    foreach(part IN LISTS parts)
      _chat_blob_field(blob "${part}")
    endforeach()
  endforeach()
  _chat_blob_field(blob "TRANS")
  _chat_blob_field(blob "1031")
  _chat_blob_field(blob "1252")
  foreach(pair
      "ProductName=${P_PRODUCT}" "FileDescription=${P_PRODUCT}" "InternalName=${P_PRODUCT}"
      "OriginalFilename=${original}" "FileVersion=${version}" "ProductVersion=${version}"
      "CompanyName=${OSTREL_COMPANY}" "LegalCopyright=${OSTREL_COPYRIGHT}"
      "LegalTrademarks=" "Comments=")
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} key)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${pair}" ${start} -1 value)
    _chat_blob_field(blob "STRING")
    _chat_blob_field(blob "${table}")
    _chat_blob_field(blob "${key}")
    _chat_blob_field(blob "${value}")
  endforeach()
  _chat_blob_field(blob "")

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/programinfo_${target})
  file(CONFIGURE OUTPUT ${dir}/VersionResource.cpp @ONLY CONTENT
"// Generated at configure time: the version information of @P_PRODUCT@ @version@.
__attribute__((used, section(\".vekversion\"))) extern const unsigned char
    VekVersionInformation[] = {
@blob@};
")
  file(CONFIGURE OUTPUT ${dir}/ProgramIcon.qrc @ONLY CONTENT
"<RCC>
  <qresource prefix=\"/icons\">
    <file alias=\"@P_PRODUCT@.png\">@CHAT_ICON_DIR@/256x256/@P_PRODUCT@.png</file>
  </qresource>
</RCC>
")
  target_sources(${target} PRIVATE ${dir}/VersionResource.cpp ${dir}/ProgramIcon.qrc)
endfunction()
