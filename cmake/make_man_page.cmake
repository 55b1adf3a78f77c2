# cmake -DCOMMAND=path -DNAME=name -DSUMMARY=text -DVERSION=x.y.z -DOUTPUT=file.1
#       -P make_man_page.cmake
# A man page made by help2man from the command's --help and --version. A command that does not
# answer --version yet is described from --help alone; one that answers neither gets a short
# page that says so, with a warning, so the build goes on.
find_program(HELP2MAN help2man REQUIRED)
execute_process(
    COMMAND ${HELP2MAN} --no-info "--name=${SUMMARY}" "--output=${OUTPUT}" ${COMMAND}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
    execute_process(
        COMMAND ${HELP2MAN} --no-info "--name=${SUMMARY}" "--version-string=${VERSION}"
                "--output=${OUTPUT}" ${COMMAND}
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT status EQUAL 0)
    message(WARNING "${NAME} does not answer --help yet; writing a short man page")
    string(TOUPPER "${NAME}" title)
    file(WRITE "${OUTPUT}" ".TH ${title} 1\n.SH NAME\n${NAME} \\- ${SUMMARY}\n"
         ".SH DESCRIPTION\nRun\n.B ${NAME}\nwithout arguments for its usage.\n")
endif()
