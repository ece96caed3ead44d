# Settings every target of the project shares.

if(QUARREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(QUARREL_FUZZ)
    # Instrument the libraries too, so that coverage guides the fuzzer through our code.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Compile definitions and warnings for our own code.
add_library(quarrel_common INTERFACE)
target_compile_definitions(quarrel_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
    QUARREL_FILE_VERSION="${PROJECT_VERSION}")
target_compile_options(quarrel_common INTERFACE -Wall -Wextra)
target_include_directories(quarrel_common INTERFACE ${PROJECT_SOURCE_DIR}/src)

# quarrel_add_library(NAME SOURCES ... LIBS ...) — one static library per src/ folder.
function(quarrel_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC quarrel_common ${ARG_LIBS})
endfunction()

# quarrel_add_test(NAME SOURCES ... LIBS ...) — one Qt Test executable, one CTest entry.
function(quarrel_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quarrel_common Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUARREL_SHARED_DIR=${PROJECT_SOURCE_DIR}/../shared;QUARREL_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots")
endfunction()
