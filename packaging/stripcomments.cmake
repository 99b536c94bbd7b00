# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files, after its own
# strip: removes the compiler's version notes from the programs, as dh_strip
# does for Debian's own packages.
file(GLOB_RECURSE kvr_programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER kvr_programs INCLUDE REGEX "/bin/[^/]+$")
if(NOT kvr_programs)
    message(FATAL_ERROR "stripcomments: no program under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(program IN LISTS kvr_programs)
    execute_process(
        COMMAND ${CPACK_KVR_STRIP} --remove-section=.comment --remove-section=.note ${program}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "stripcomments: ${CPACK_KVR_STRIP} failed on ${program}")
    endif()
endforeach()
