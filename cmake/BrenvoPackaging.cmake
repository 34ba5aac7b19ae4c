# Install rules and packages (a .deb and a .tar.gz). The program and its agent go into one
# folder, as the program starts the agent from its own folder; a link in bin/ starts the
# program; the desktop entry, the AppStream metainfo and the icons (hicolor theme) go under
# share/. The program's targets are written in other folders, so the rules that name them are
# added once every folder has been read.
include(GNUInstallDirs)
get_filename_component(_brenvo_root "${CMAKE_CURRENT_LIST_DIR}/.." REALPATH)
set(_brenvo_packaging "${_brenvo_root}/packaging")

# The same setting as the agent's own install rule (agent/CMakeLists.txt) reads.
set(BRENVO_INSTALL_APP_DIR "lib/brenvo-compute" CACHE STRING
  "Folder under the install prefix that holds the program and its agent side by side")
set(_brenvo_app_id "${BRENVO_APP_ID}")
if(_brenvo_app_id STREQUAL "")
  set(_brenvo_app_id "com.brenvo.compute")
endif()

install(FILES "${_brenvo_packaging}/${_brenvo_app_id}.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_brenvo_packaging}/${_brenvo_app_id}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${_brenvo_packaging}/README.md" "${_brenvo_packaging}/copyright"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/brenvo-compute")

# The changelog and the manual page go in compressed as Debian wants them: gzip at its best,
# without a name or a time in the header, so that the same text gives the same bytes.
find_program(BRENVO_GZIP gzip REQUIRED)
set(_brenvo_man_page "${CMAKE_CURRENT_BINARY_DIR}/packaging/BrenvoCompute.1")
configure_file("${_brenvo_packaging}/BrenvoCompute.1.in" "${_brenvo_man_page}" @ONLY)
set(_brenvo_compressed_docs)
foreach(_brenvo_doc "${_brenvo_packaging}/changelog" "${_brenvo_man_page}")
  get_filename_component(_brenvo_doc_name "${_brenvo_doc}" NAME)
  set(_brenvo_gz "${CMAKE_CURRENT_BINARY_DIR}/packaging/${_brenvo_doc_name}.gz")
  add_custom_command(OUTPUT "${_brenvo_gz}"
    COMMAND "${BRENVO_GZIP}" -9 -n -c "${_brenvo_doc}" > "${_brenvo_gz}"
    DEPENDS "${_brenvo_doc}"
    COMMENT "Compressing ${_brenvo_doc_name}")
  list(APPEND _brenvo_compressed_docs "${_brenvo_gz}")
endforeach()
add_custom_target(brenvo_packaging_docs ALL DEPENDS ${_brenvo_compressed_docs})
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/brenvo-compute")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/BrenvoCompute.1.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Test builds of updates put the developer tool beside the program, so that a test can run
# the installed copy's host commands from the installed folder.
option(BRENVO_INSTALL_DEV_TOOLS "Install brenvo-cmd beside the program (tests only)" OFF)

function(_brenvo_install_programs_and_icons)
  set(programs BrenvoCompute quor-core)
  if(BRENVO_INSTALL_DEV_TOOLS)
    list(APPEND programs brenvo-cmd)
  endif()
  foreach(program IN LISTS programs)
    if(NOT TARGET ${program})
      message(FATAL_ERROR "Packaging: the build has no target ${program}")
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION "${BRENVO_INSTALL_APP_DIR}")
  endforeach()
  # bin/BrenvoCompute -> the program in its folder (relative, so the tree can move).
  file(RELATIVE_PATH link_target "/prefix/${CMAKE_INSTALL_BINDIR}"
    "/prefix/${BRENVO_INSTALL_APP_DIR}/BrenvoCompute")
  install(CODE "
    set(_dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_dest}\")
    message(STATUS \"Installing: \${_dest}/BrenvoCompute -> ${link_target}\")
    file(CREATE_LINK \"${link_target}\" \"\${_dest}/BrenvoCompute\" SYMBOLIC)")

  get_property(renders GLOBAL PROPERTY BRENVO_ICON_RENDERS)
  foreach(render IN LISTS renders)
    string(REGEX MATCH "^[0-9]+" size "${render}")
    string(REGEX REPLACE "^[0-9]+=" "" png "${render}")
    install(FILES "${png}"
      DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
  endforeach()
  get_property(svg GLOBAL PROPERTY BRENVO_ICON_SVG)
  if(NOT svg)
    message(FATAL_ERROR "Packaging: the build rendered no icons (brenvo_render_icons)")
  endif()
  install(FILES "${svg}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
    RENAME "${_brenvo_app_id}.svg")
endfunction()
cmake_language(DEFER CALL _brenvo_install_programs_and_icons)

# --- Packages ----------------------------------------------------------------------------------
# The package description is the one the program carries.
file(READ "${_brenvo_root}/host/config/built_in_config.json" _brenvo_config_json)
string(JSON _brenvo_description GET "${_brenvo_config_json}" package description)

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME "brenvo-compute")
set(CPACK_PACKAGE_VENDOR "Brenvo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Brenvo <support@brenvo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Companion program of the Brenvo Compute network")
# Debian wants the long description in lines of at most 80 columns, the leading blank included.
function(_brenvo_wrap_words text width out)
  string(REGEX REPLACE "[ \t\n]+" ";" words "${text}")
  set(lines "")
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER width)
      string(APPEND lines "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${out} "${lines}${line}" PARENT_SCOPE)
endfunction()
_brenvo_wrap_words("${_brenvo_description}" 72 _brenvo_description_lines)
set(CPACK_PACKAGE_DESCRIPTION "${_brenvo_description_lines}")
set(CPACK_PACKAGE_FILE_NAME "brenvo-compute-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
find_program(BRENVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BRENVO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the programs' own libraries
endif()
# The web view breaks the page's long words at these languages' hyphenation points.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hyphen-de, hyphen-en-us, hyphen-fr, hyphen-es, hyphen-pt-br")
set(CPACK_SOURCE_GENERATOR "")
# The Debian package's programs are marked with their install kind before they are packed.
set(CPACK_PRE_BUILD_SCRIPTS "${_brenvo_packaging}/mark-deb-install-kind.cmake")
set(CPACK_BRENVO_SET_INSTALL_KIND "${_brenvo_packaging}/set-install-kind")
include(CPack)
