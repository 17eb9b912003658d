# Writes OUTPUT in the format of sha256sum: one "HASH  NAME" line per file of FILES (a list), each by
# its bare name, so that `sha256sum -c` checks them in the folder they are in.
# Usage: cmake -DOUTPUT=SHA256SUMS -DFILES="a;b" -P Sha256Sums.cmake
set(lines "")
foreach(file IN LISTS FILES)
    file(SHA256 ${file} hash)
    get_filename_component(name ${file} NAME)
    string(APPEND lines "${hash}  ${name}\n")
endforeach()
file(WRITE ${OUTPUT} "${lines}")
