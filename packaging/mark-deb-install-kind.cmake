# Run by CPack once it has staged a package's files and before it packs them (the list
# CPACK_PRE_BUILD_SCRIPTS): the programs of the Debian package carry the install kind "deb",
# so that they tell the user that the system's package manager updates them.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE _programs LIST_DIRECTORIES false
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/BrenvoCompute"
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/brenvo-cmd")
  set(_marked)
  foreach(_program IN LISTS _programs)
    if(NOT IS_SYMLINK "${_program}")
      list(APPEND _marked "${_program}")
    endif()
  endforeach()
  if(_marked)
    # Programs built without the marker (a stand-in of the packaging test) stay as they are.
    execute_process(COMMAND "${CPACK_BRENVO_SET_INSTALL_KIND}" --if-marked deb ${_marked}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
