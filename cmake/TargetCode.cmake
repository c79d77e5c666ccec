# The program's own folders must build unchanged with the device's compilers,
# which take nothing newer than C++03 and are used without exceptions or RTTI.
# The standard is the target's CXX_STANDARD 98, which CMake writes as
# -std=c++98: the 1998 standard as its 2003 corrigendum amended it, which is
# C++03 (g++ takes -std=c++03 as another name for it).
set(TARGET_CODE_FLAGS -pedantic-errors -fno-exceptions -fno-rtti)

# target_code_library(NAME SOURCES...): a library of the program, compiled as
# target code against the platform boundary headers and the project's root
# only.
function(target_code_library name)
    add_library(${name} STATIC ${ARGN})
    set_target_properties(${name} PROPERTIES CXX_STANDARD 98 CXX_STANDARD_REQUIRED ON
                                             CXX_EXTENSIONS OFF)
    target_compile_options(${name} PRIVATE ${TARGET_CODE_FLAGS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC platform_api)
endfunction()

# handheld_test(NAME SOURCES... [LIBS libs...]): a GoogleTest binary run by ctest.
function(handheld_test name)
    cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
    add_executable(${name} ${T_UNPARSED_ARGUMENTS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${T_LIBS} handheld_testing GTest::gtest_main)
    handheld_display_host(${name}) # a test may make windows, and so load the display driver
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
endfunction()
