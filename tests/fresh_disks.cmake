# Makes the volumes of tests/data afresh with make_disks in a folder of the
# build and compares them with the files kept in the repository, byte for
# byte, and the lists of files too: a change to the library's writer or to
# make_disks that changes a kept disk fails here until the disks are made
# anew (build/test/tests/make_disks tests/data).
#   cmake -DMAKE_DISKS=PROGRAM -DEMULATOR=WORDS -DDATA=tests/data -DOUT=FOLDER -P fresh_disks.cmake
# EMULATOR is the words that start a program of a cross build, joined by |.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/disks" "${OUT}/bad-disks")
execute_process(COMMAND ${emulator} "${MAKE_DISKS}" "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_disks ${OUT} failed: ${status}")
endif()
set(failed "")
foreach(folder disks bad-disks)
  file(GLOB kept RELATIVE "${DATA}/${folder}" "${DATA}/${folder}/*")
  file(GLOB made RELATIVE "${OUT}/${folder}" "${OUT}/${folder}/*")
  list(SORT kept)
  list(SORT made)
  if(NOT kept STREQUAL made)
    string(APPEND failed "\n  ${folder}: kept ${kept}\n  ${folder}: made ${made}")
  endif()
  foreach(disk IN LISTS kept)
    if(EXISTS "${OUT}/${folder}/${disk}")
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${DATA}/${folder}/${disk}"
                              "${OUT}/${folder}/${disk}" RESULT_VARIABLE differ)
      if(NOT differ EQUAL 0)
        string(APPEND failed "\n  ${folder}/${disk} differs from what make_disks makes")
      endif()
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "the disks of ${DATA} are not what make_disks makes now:${failed}")
endif()
file(REMOVE_RECURSE "${OUT}")
message("every disk of ${DATA} is what make_disks makes")
