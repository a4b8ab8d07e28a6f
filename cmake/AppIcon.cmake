# The application icon: packaging/icons/<id>.svg is drawn once by hand; the
# hicolor PNG sizes are rendered from it at build time. The window takes the
# same PNGs from a Qt resource, the desktop from share/icons.
set(QUORVANE_ICON_SVG "${PROJECT_SOURCE_DIR}/packaging/icons/${QUORVANE_APP_ID}.svg")
set(QUORVANE_ICON_SIZES 16 22 24 32 48 64 128 256)
set(QUORVANE_ICON_DIR "${PROJECT_BINARY_DIR}/icons/hicolor")

find_program(RSVG_CONVERT rsvg-convert REQUIRED)

# quorvane_add_app_icon(<target>): renders the PNGs and puts them into the
# target's resources as :/appicon/<size>.png.
function(quorvane_add_app_icon target)
  set(pngs)
  foreach(size ${QUORVANE_ICON_SIZES})
    set(png "${QUORVANE_ICON_DIR}/${size}x${size}/apps/${QUORVANE_APP_ID}.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${QUORVANE_ICON_DIR}/${size}x${size}/apps"
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o "${png}" "${QUORVANE_ICON_SVG}"
      DEPENDS "${QUORVANE_ICON_SVG}"
      COMMENT "Rendering the ${size}x${size} application icon"
      VERBATIM)
    set_source_files_properties("${png}" PROPERTIES QT_RESOURCE_ALIAS "${size}.png")
    list(APPEND pngs "${png}")
  endforeach()
  qt_add_resources(${target} quorvane_appicon PREFIX /appicon FILES ${pngs})
endfunction()
