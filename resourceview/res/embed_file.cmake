# Writes a C++ source holding the bytes of a file: cmake -DIN=... -DOUT=... -DNAME=... -P embed_file.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" nHex)
math(EXPR nBytes "${nHex} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}\nextern const unsigned char ${NAME}[] = {${bytes}};\nextern const unsigned long ${NAME}Size = ${nBytes};\n")
