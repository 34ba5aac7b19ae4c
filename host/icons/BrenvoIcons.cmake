# The program's icon: com.brenvo.compute.svg beside this file, rendered at build time with
# rsvg-convert to the PNG sizes that the desktop theme and the program use.
set(BRENVO_ICON_SIZES 16 24 32 48 64 128 256)
set(BRENVO_ICON_SVG "${CMAKE_CURRENT_LIST_DIR}/com.brenvo.compute.svg")
find_program(BRENVO_RSVG_CONVERT rsvg-convert REQUIRED)

# brenvo_render_icons(<out_var>)
# Adds the render commands to the calling directory and the target brenvo_icons (built by
# default). <out_var> and the global property BRENVO_ICON_RENDERS receive one "SIZE=PNG" entry
# per size, smallest first; the PNGs lie in a hicolor-like tree under icons/.
function(brenvo_render_icons out_var)
  set(icon_name "${BRENVO_APP_ID}")
  if(icon_name STREQUAL "")
    set(icon_name "com.brenvo.compute")
  endif()
  set(renders)
  set(outputs)
  foreach(size IN LISTS BRENVO_ICON_SIZES)
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/apps")
    set(png "${folder}/${icon_name}.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
      COMMAND "${BRENVO_RSVG_CONVERT}" -w ${size} -h ${size} -f png -o "${png}" "${BRENVO_ICON_SVG}"
      DEPENDS "${BRENVO_ICON_SVG}"
      COMMENT "Rendering the ${size} px icon"
      VERBATIM)
    list(APPEND renders "${size}=${png}")
    list(APPEND outputs "${png}")
  endforeach()
  add_custom_target(brenvo_icons ALL DEPENDS ${outputs})
  set_property(GLOBAL PROPERTY BRENVO_ICON_RENDERS "${renders}")
  set_property(GLOBAL PROPERTY BRENVO_ICON_SVG "${BRENVO_ICON_SVG}")
  set(${out_var} "${renders}" PARENT_SCOPE)
endfunction()
