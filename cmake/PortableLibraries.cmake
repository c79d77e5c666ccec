# The handheld's code that the Windows build shares, each a static library
# that both builds compile from here and link: portable C++17 that makes no
# system call, so that MinGW-w64 takes it as it is. Included by each build's
# top level (the project's CMakeLists.txt and platform/windows'), which adds
# its own warnings.
#   handheld_chip_rules  the codec's registers, and what one bus transfer
#                        does to them: the rule the handheld's chip and the
#                        Windows build's device both follow
#   handheld_formats     the lines and units the device's processes and the
#                        tools speak in (platform/linux/formats)
#   comparison_session   the Wine comparison's steps and records, which the
#                        Wine driver writes and wine-compare reads
include_guard(GLOBAL)
get_filename_component(portable_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

add_library(handheld_chip_rules STATIC
    ${portable_root}/platform/linux/hardware/codec_registers.cpp
    ${portable_root}/platform/linux/hardware/chip_transfer.cpp
    ${portable_root}/platform/linux/hardware/bus_request.cpp)
target_include_directories(handheld_chip_rules PUBLIC ${portable_root}/platform/linux)
target_compile_features(handheld_chip_rules PUBLIC cxx_std_17)

add_library(handheld_formats STATIC
    ${portable_root}/platform/linux/formats/window_line.cpp
    ${portable_root}/platform/linux/formats/control_line.cpp
    ${portable_root}/platform/linux/formats/layout_line.cpp
    ${portable_root}/platform/linux/formats/message_text.cpp
    ${portable_root}/platform/linux/formats/spy_line.cpp
    ${portable_root}/platform/linux/formats/soft_key_line.cpp
    ${portable_root}/platform/linux/formats/bus_units.cpp
    ${portable_root}/platform/linux/formats/trace_units.cpp
    ${portable_root}/platform/linux/formats/gain_text.cpp)
target_link_libraries(handheld_formats PUBLIC handheld_chip_rules)
if(NOT WIN32)
    # The message numbers the message texts name: the boundary's windows.h
    # here, MinGW-w64's in the Windows build.
    target_include_directories(handheld_formats PRIVATE ${portable_root}/platform/include)
endif()

add_library(comparison_session STATIC
    ${portable_root}/tools/wine-driver/session_step.cpp
    ${portable_root}/tools/wine-driver/session_record.cpp)
# Its headers are named from the project's root, as the comparison's are.
target_include_directories(comparison_session PUBLIC ${portable_root})
target_link_libraries(comparison_session PUBLIC handheld_formats)
