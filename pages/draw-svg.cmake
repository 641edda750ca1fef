# Included by the package scripts: draws committed SVG pictures into PNG files with rsvg-convert,
# in a fixed order, so that the same sources always give the same bytes.

# draw_svg(SVG PNG ZOOM): draws one picture at ZOOM times its own size (its folder is made).
function(draw_svg svg png zoom)
  get_filename_component(dir ${png} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${RSVG_CONVERT} --zoom=${zoom} --format=png --output=${png} ${svg}
                  RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "rsvg-convert failed on ${svg}: ${error}")
  endif()
endfunction()
