# cmake -DSOURCE=pages/skin -DOUTPUT=<folder> -DRSVG_CONVERT=<rsvg-convert> -P make-skin.cmake
# Makes the skin package's folder from scratch: the skin files and committed pictures of
# pages/skin/ as they are, and every picture source of pages/skin/svg/ drawn at its own size into
# the file its name gives ("tool_bg.PNG.svg" becomes "tool_bg.PNG") and at twice its size into
# the sibling for HiDPI screens ("tool_bg@2x.PNG"). The same sources always give the same bytes.
foreach(var SOURCE OUTPUT RSVG_CONVERT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make-skin.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})

file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*)
list(SORT files)
foreach(f ${files})
  if(f MATCHES "^svg/" OR f STREQUAL "README.txt")
    continue()
  endif()
  get_filename_component(dir ${OUTPUT}/${f} DIRECTORY)
  file(COPY ${SOURCE}/${f} DESTINATION ${dir})
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/draw-svg.cmake)
file(GLOB pictures RELATIVE ${SOURCE}/svg ${SOURCE}/svg/*.svg)
list(SORT pictures)
foreach(svg ${pictures})
  string(REGEX REPLACE "\\.svg$" "" png ${svg})
  draw_svg(${SOURCE}/svg/${svg} ${OUTPUT}/${png} 1)
  string(REGEX REPLACE "(\\.[^.]*)$" "@2x\\1" png2x ${png})
  draw_svg(${SOURCE}/svg/${svg} ${OUTPUT}/${png2x} 2)
endforeach()
