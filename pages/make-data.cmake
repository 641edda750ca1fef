# cmake -DSOURCE=pages/data -DOUTPUT=<folder> -DNODE_MODULES=<node_modules>
#       -DRSVG_CONVERT=<rsvg-convert> -P make-data.cmake
# Makes the page-data folder from scratch, so that a file removed from the sources also leaves
# the package. The same sources always give the same bytes.
foreach(var SOURCE OUTPUT NODE_MODULES RSVG_CONVERT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make-data.cmake needs -D${var}=...")
  endif()
endforeach()
foreach(lib jquery/dist/jquery.js jquery.cookie/jquery.cookie.js)
  if(NOT EXISTS ${NODE_MODULES}/${lib})
    message(FATAL_ERROR "${NODE_MODULES}/${lib} is missing: run scripts/bootstrap (npm ci)")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})

# Committed files as they are; templates, picture sources and notes for developers stay behind.
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*)
list(SORT files)
foreach(f ${files})
  if(f MATCHES "\\.(svg|in)$" OR f STREQUAL "README.txt")
    continue()
  endif()
  get_filename_component(dir ${OUTPUT}/${f} DIRECTORY)
  file(COPY ${SOURCE}/${f} DESTINATION ${dir})
endforeach()

# The two bookshelf pages: the same page, with the start and stop pictures and the path of the
# book-information address of their client mode.
set(START_PICTURE start.png)
set(STOP_PICTURE stop.png)
set(INFO_PATH /ebooks/)
configure_file(${SOURCE}/Bookshelf.html.in ${OUTPUT}/Bookshelf.html @ONLY)
set(START_PICTURE 2_start.png)
set(STOP_PICTURE 2_stop.png)
set(INFO_PATH /ebook/)
configure_file(${SOURCE}/Bookshelf.html.in ${OUTPUT}/Bookshelf2.html @ONLY)

# The error page is asked for as "error.html" and as "Error.html".
file(COPY_FILE ${OUTPUT}/error.html ${OUTPUT}/Error.html)

# The pages' libraries, under the names the pages load them by.
file(COPY_FILE ${NODE_MODULES}/jquery/dist/jquery.js ${OUTPUT}/jquery.js)
file(COPY_FILE ${NODE_MODULES}/jquery.cookie/jquery.cookie.js ${OUTPUT}/jquery.cookie2.js)

# Pictures: each SVG drawn at twice its size, so that it stays crisp on dense screens when the
# page shows it at its own size.
include(${CMAKE_CURRENT_LIST_DIR}/draw-svg.cmake)
file(GLOB_RECURSE pictures RELATIVE ${SOURCE} ${SOURCE}/*.svg)
list(SORT pictures)
foreach(svg ${pictures})
  string(REGEX REPLACE "\\.svg$" ".png" png ${svg})
  draw_svg(${SOURCE}/${svg} ${OUTPUT}/${png} 2)
endforeach()
