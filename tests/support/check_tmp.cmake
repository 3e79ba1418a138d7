# The test suite's temporary folder: MODE=setup empties it before the first test; MODE=check,
# after the last, lists whatever a test left in it and fails when anything is there.
if(MODE STREQUAL "setup")
  file(REMOVE_RECURSE ${DIR})
  file(MAKE_DIRECTORY ${DIR})
  return()
endif()
file(GLOB left LIST_DIRECTORIES true ${DIR}/*)
if(left)
  list(JOIN left "\n  " listed)
  message(FATAL_ERROR "left behind in the temporary folder:\n  ${listed}")
endif()
message(STATUS "nothing left behind in ${DIR}")
