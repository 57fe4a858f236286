# cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=NAME -DHEADER=path -P embed_bytes.cmake
# Writes a C++ source that defines `const std::span<const std::uint8_t> dw::SYMBOL` over
# the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (CMake's regular expressions have no repeat counts).
set(line_pattern "")
foreach(i RANGE 15)
  string(APPEND line_pattern "0x[0-9a-f][0-9a-f],")
endforeach()
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${name} by cmake/embed_bytes.cmake; do not edit.
#include \"${HEADER}\"

namespace dw {
namespace {
constexpr std::uint8_t kBytes[${size}] = {
    ${bytes}
};
}  // namespace

const std::span<const std::uint8_t> ${SYMBOL}{kBytes};

}  // namespace dw
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
