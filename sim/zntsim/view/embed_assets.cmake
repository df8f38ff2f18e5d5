# Writes a C++ source that holds files as byte arrays, listed by viewAssets()
# (view_assets.h) under "/" and their file names.
#
#   cmake -DOUTPUT=view_assets.cpp -DINPUTS="a.html|b.js" -P embed_assets.cmake
#
# The inputs are separated by "|": a list's ";" would split the argument.

set(arrays "")
set(entries "")
set(index 0)
string(REPLACE "|" ";" inputs "${INPUTS}")
foreach(input IN LISTS inputs)
  get_filename_component(name "${input}" NAME)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"/${name}\", {kFile${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Made by embed_assets.cmake from the files of view/page/; do not edit.
#include \"view_assets.h\"

namespace znt::sim::view {

namespace {

${arrays}
constexpr ViewAsset kAssets[] = {
${entries}};

}  // namespace

std::span<const ViewAsset> viewAssets() { return kAssets; }

}  // namespace znt::sim::view
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
