# Native build of the filter and settings code against our stand-in for the
# Win32 calls: the same sources for the tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzers and the kernel benchmark.
option(ZK_REV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)

if(ZK_REV_SANITIZE)
    set(ZK_REV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${ZK_REV_SANITIZER_FLAGS})
    add_link_options(${ZK_REV_SANITIZER_FLAGS})
endif()

add_library(zk_rev_native STATIC ${ZK_REV_CORE_SOURCES} native/win32_standin.cpp)
target_include_directories(zk_rev_native PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(zk_rev_native PRIVATE -Wall -Wextra -Werror)

# How the sanitizers behave when a test or fuzz target runs: fail on the
# first report, leaks included. The one list, for CTest here and for
# scripts/fuzz.sh, which reads the same file.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/sanitizer_options.env ZK_REV_SANITIZER_ENVIRONMENT REGEX "^[A-Z_]+=")
