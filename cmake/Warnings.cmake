# Warnings for the project's own code. The shared-code library also compiles
# JUCE's module sources, so plug-in sources get these per file
# (wrenlow_enable_warnings); other targets link wrenlow_warnings.
if(MSVC)
    set(WRENLOW_WARNING_FLAGS /W4)
else()
    set(WRENLOW_WARNING_FLAGS
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
        -Wnon-virtual-dtor -Woverloaded-virtual)
endif()

add_library(wrenlow_warnings INTERFACE)
target_compile_options(wrenlow_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${WRENLOW_WARNING_FLAGS}>)

function(wrenlow_enable_warnings)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${WRENLOW_WARNING_FLAGS})
endfunction()
