# zembra_export_headers(target [HEADERS h...] [EXCLUDE h...])
#
# Gives a library an include folder of its own that holds only its headers, as links named
# the way code includes them ("zip/zip_writer.h", "platform/qt/locale.h"), and makes it the
# library's public include path. Code that includes a header of a library it does not link
# then fails to compile, so the link graph has to say what the code uses.
#
# The headers are the ones of the calling folder (*.h, *.inc), or HEADERS when given; EXCLUDE
# leaves out those that belong to another library of the same folder. Names are relative to
# src/ or tests/, whichever holds the folder.
set(ZEMBRA_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)

function(zembra_export_headers target)
    cmake_parse_arguments(ARG "" "" "HEADERS;EXCLUDE" ${ARGN})
    if(ARG_HEADERS)
        set(headers ${ARG_HEADERS})
    else()
        file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
    endif()
    if(ARG_EXCLUDE)
        list(REMOVE_ITEM headers ${ARG_EXCLUDE})
    endif()

    cmake_path(IS_PREFIX ZEMBRA_SOURCE_ROOT "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE in_src)
    if(in_src)
        file(RELATIVE_PATH prefix ${ZEMBRA_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    else()
        file(RELATIVE_PATH prefix ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    endif()

    # Made afresh at each configure run, so a header that moved elsewhere leaves no link behind.
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${prefix})
    foreach(header ${headers})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
            message(FATAL_ERROR "zembra_export_headers(${target}): no header ${header}")
        endif()
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${prefix}/${header} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
endfunction()
