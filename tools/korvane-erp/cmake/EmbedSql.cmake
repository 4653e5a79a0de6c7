# cmake -DOUTPUT=file.cpp -DROOT=dir -DFILES="a.sql|b.sql" -P EmbedSql.cmake
# Writes a C++ source that holds each SQL file as a raw string literal, so that korvane-erp
# needs no files beside it.
string(REPLACE "|" ";" FILES "${FILES}")
set(content "// Generated from tools/korvane-erp/sql by tools/korvane-erp/cmake/EmbedSql.cmake; do not edit.\n")
string(APPEND content "#include \"tools/korvane-erp/lib/ErpSqlFiles.h\"\n\nnamespace korvane::erp {\n\n")
string(APPEND content "const std::vector<TErpSqlFile>& ErpSqlFiles() {\n  static const std::vector<TErpSqlFile> files = {\n")
foreach(file ${FILES})
  file(READ ${ROOT}/${file} text)
  string(FIND "${text}" ")kvsql\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw string delimiter )kvsql\"")
  endif()
  string(APPEND content "    {\"${file}\", R\"kvsql(${text})kvsql\"},\n")
endforeach()
string(APPEND content "  };\n  return files;\n}\n\n}  // namespace korvane::erp\n")
file(WRITE ${OUTPUT}.tmp "${content}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
