set(CMAKE_C_COMPILER ${BIXOL_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BIXOL_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BIXOL_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BIXOL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Everything static: the deliverables and test programs import only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine with a private prefix (see wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
