# Apple's checker, fsck.hfs of Debian's hfsprogs, which the suites run on
# every disk they make or change. PBM2PNTG_FSCK_HFS names one that is
# installed (the environment's FSCK_HFS at the first configure gives its
# default); where it is empty, the test apple_checker, a fixture that every
# suite needing the checker requires, takes it with tests/apple_checker.sh
# into the build's folder apple-checker, once: later runs find it there.
# Either way the suites get its path in FSCK_HFS. A checker that cannot be
# had fails the fixture, and so every suite that needs it; none is skipped.
# Included by scripts.cmake.

set(PBM2PNTG_FSCK_HFS "$ENV{FSCK_HFS}"
    CACHE FILEPATH "Apple's checker fsck.hfs for the tests; empty: taken into the build's folder")
if(PBM2PNTG_FSCK_HFS)
  set(PBM2PNTG_APPLE_CHECKER "${PBM2PNTG_FSCK_HFS}")
else()
  set(PBM2PNTG_APPLE_CHECKER "${CMAKE_BINARY_DIR}/apple-checker/fsck.hfs")
  if(NOT TEST apple_checker)
    add_test(NAME apple_checker COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/apple_checker.sh
                                        ${CMAKE_BINARY_DIR}/apple-checker)
    set_tests_properties(apple_checker PROPERTIES FIXTURES_SETUP apple_checker)
  endif()
endif()

# apple_checker_needed(TEST...): the tests run the checker.
function(apple_checker_needed)
  set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED apple_checker ENVIRONMENT
                                          "FSCK_HFS=${PBM2PNTG_APPLE_CHECKER}")
endfunction()
