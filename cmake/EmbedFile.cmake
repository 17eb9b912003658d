# cmake -DINPUT=file -DOUTPUT=header -DNAME=symbol -P EmbedFile.cmake
# Writes a header that defines `const unsigned char NAME[]` with the bytes of INPUT and
# `const std::size_t NAME_size`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "\\1\n    " bytes "${bytes}")
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${source_name}; do not edit.
#pragma once
#include <cstddef>

inline const unsigned char ${NAME}[] = {
    ${bytes}
};
inline const std::size_t ${NAME}_size = ${size};
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
