# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the -posix
# compilers: std::thread and std::mutex need the posix thread model) and runs
# built programs, test discovery included, under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Only the cross tree is searched for libraries and headers: nothing of the
# host's leaks into the Windows build.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime is linked in, so the executable ships alone. GCC 12 in C++23
# mode defines std::type_info::operator== inline while the static libstdc++
# also exports it; both compare the same names, so the linker may keep one.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
# Test programs are listed when CTest runs, under the test run's own Wine
# session, never by the build: a listing run by the build starts a wineserver
# of its own, which may set the prefix up half way and still be stopping when
# the test run starts.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
