# The shell suites under ctest. Each is labelled script, which the test
# presets of the GoogleTest suites leave out, and by its kind:
#   disk   tests/mac_disk.sh: mac-disk, with this build's converter making
#          the documents and hfsutils reading the disks, and tests/extract.sh:
#          its --extract against hfsutils' copies (builds for this machine);
#   wine   tests/wine.sh: this Windows build under Wine beside
#          PBM2PNTG_REFERENCE, this machine's test build; tests/wine_disk.sh:
#          its mac-disk.exe beside the mac-disk of that build;
#   cross  tests/cross.sh: this build for another processor, under its
#          emulator, beside PBM2PNTG_REFERENCE; tests/cross_disk.sh: its
#          mac-disk beside the mac-disk of that build.
# A comparison fails, saying so, where the reference has not been built: the
# presets of the builds for other systems name this machine's test build,
# which cmake --workflow --preset test makes, and a comparison that was asked
# for and could not run must not pass for one that ran.
#
# The comparisons run the program under test from a folder whose name has a
# space, where a copy is made first, so that they also prove that the
# scripts take any path; the README's commands run the builds where they lie.
# Included by tests/CMakeLists.txt, and by the top level in a build without
# test suites of its own.

include(${CMAKE_CURRENT_LIST_DIR}/apple_checker.cmake)

if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME mac_disk COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/mac_disk.sh $<TARGET_FILE:mac-disk>
                                 $<TARGET_FILE:pbm2pntg>)
  set_tests_properties(mac_disk PROPERTIES LABELS "script;disk")
  apple_checker_needed(mac_disk)
  # mac-disk --extract against hcopy -m, with the shared MFS disks where
  # the cache variable names their folder.
  add_test(NAME extract COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/extract.sh $<TARGET_FILE:mac-disk>
                                $<TARGET_FILE:pbm2pntg> ${PBM2PNTG_SHARED_DISKS})
  set_tests_properties(extract PROPERTIES LABELS "script;disk")
  apple_checker_needed(extract)
endif()

if(PBM2PNTG_REFERENCE AND CMAKE_CROSSCOMPILING)
  set(spaced "${CMAKE_CURRENT_BINARY_DIR}/program under test")
  file(MAKE_DIRECTORY "${spaced}")
  set(program "${spaced}/$<TARGET_FILE_NAME:pbm2pntg>")
  if(WIN32)
    set(kind wine)
    set(command bash ${CMAKE_CURRENT_LIST_DIR}/wine.sh ${PBM2PNTG_REFERENCE} ${program})
  else()
    set(kind cross)
    set(command bash ${CMAKE_CURRENT_LIST_DIR}/cross.sh ${PBM2PNTG_REFERENCE}
                ${CMAKE_CROSSCOMPILING_EMULATOR} ${program})
  endif()
  add_test(NAME ${kind}_copy COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pbm2pntg> ${spaced})
  # This build's mac-disk beside this machine's mac-disk, which the
  # reference's build puts beside it, and its converter, which makes the
  # documents.
  get_filename_component(reference_folder ${PBM2PNTG_REFERENCE} DIRECTORY)
  set(mac_disk "${spaced}/$<TARGET_FILE_NAME:mac-disk>")
  if(WIN32)
    set(disk_command bash ${CMAKE_CURRENT_LIST_DIR}/wine_disk.sh ${reference_folder}/mac-disk
                     ${mac_disk} ${PBM2PNTG_REFERENCE})
  else()
    set(disk_command bash ${CMAKE_CURRENT_LIST_DIR}/cross_disk.sh ${reference_folder}/mac-disk
                     ${PBM2PNTG_REFERENCE} ${CMAKE_CROSSCOMPILING_EMULATOR} ${mac_disk})
  endif()
  add_test(NAME ${kind}_disk_copy COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:mac-disk> ${spaced})
  add_test(NAME ${kind}_disk COMMAND ${disk_command})
  set_tests_properties(${kind}_disk_copy PROPERTIES FIXTURES_SETUP spaced_mac_disk
                                                    LABELS "script;${kind}")
  set_tests_properties(${kind}_disk PROPERTIES FIXTURES_REQUIRED "spaced_mac_disk;apple_checker"
                                               ENVIRONMENT "FSCK_HFS=${PBM2PNTG_APPLE_CHECKER}"
                                               LABELS "script;${kind}")
  add_test(NAME ${kind} COMMAND ${command})
  set_tests_properties(${kind}_copy PROPERTIES FIXTURES_SETUP spaced_program
                                               LABELS "script;${kind}")
  set_tests_properties(${kind} PROPERTIES FIXTURES_REQUIRED spaced_program
                                          LABELS "script;${kind}")
endif()
