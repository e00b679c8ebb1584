# filterhost's layers, one static library a folder, each linked to the
# layers it may use and nothing else (USES; LIBRARIES are the codec
# libraries it calls). Windows builds also link each layer alone into a
# DLL of its own against exactly those: a DLL may leave no symbol
# unresolved, so a call across a forbidden line fails the build, in
# whatever order a program happens to link the layers.
function(zk_host_layer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;USES;LIBRARIES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
    target_link_libraries(${name} PUBLIC ${ARG_USES} ${ARG_LIBRARIES})
    set_property(GLOBAL APPEND PROPERTY ZK_HOST_LAYERS ${name})
    # The link graph, for the layers test: "layer: the layers it uses".
    list(JOIN ARG_USES " " uses)
    set_property(GLOBAL APPEND PROPERTY ZK_HOST_LAYER_GRAPH "${name}: ${uses}")
    if(WIN32)
        add_library(${name}_alone SHARED $<TARGET_OBJECTS:${name}>)
        target_link_libraries(${name}_alone PRIVATE ${ARG_USES} ${ARG_LIBRARIES})
        target_link_options(${name}_alone PRIVATE -static -Wl,--no-undefined)
        set_target_properties(${name}_alone PROPERTIES
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layers RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layers
            ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layers)
    endif()
endfunction()

# The link graph written where the layers test reads it, once every layer
# is known.
function(zk_host_write_layer_graph)
    get_property(graph GLOBAL PROPERTY ZK_HOST_LAYER_GRAPH)
    list(JOIN graph "\n" text)
    file(WRITE ${CMAKE_BINARY_DIR}/host_layers.txt "${text}\n")
endfunction()
