# handheld_display_host(TARGET): an executable that may load the display
# driver (platform/linux/display), which is linked against none of the
# platform and calls gwes, the shell and base as the executable has them:
# the whole platform library goes into the executable, and its functions are
# exported to the libraries it loads. The dynamic linker then checks, when
# the driver is loaded, that every function it calls is there.
function(handheld_display_host name)
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    # Ahead of everything else on the link line, so that the library's later
    # mentions find nothing more to add.
    target_link_options(${name} PRIVATE "LINKER:--whole-archive"
        "$<TARGET_FILE:handheld_platform>" "LINKER:--no-whole-archive")
    target_link_libraries(${name} PRIVATE handheld_platform)
endfunction()
