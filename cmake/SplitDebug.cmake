# tarnex_split_debug(TARGET): once TARGET is linked, its debug information moves into
# TARGET_FILE.debug beside it, and the file keeps only a debug link to that (a name and a CRC),
# which gdb follows. What ships is stripped; its symbols stay at hand.
function(tarnex_split_debug target)
  # objcopy writes the time of its run into the PE header unless SOURCE_DATE_EPOCH names one: 0,
  # as the linker leaves it (--no-insert-timestamp).
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    # In the file's folder: the link holds the debug file's name only, as gdb looks it up.
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
