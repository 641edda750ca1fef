# Makes the reader movie: reader.html with reader.css and reader.js put inline in place of the
# two tags that name them, one self-contained file as the program carries it (resource 152).
#   cmake -DSOURCE=<pages/reader> -DOUTPUT=<file> -P make-reader.cmake
file(READ ${SOURCE}/reader.html html)
file(READ ${SOURCE}/reader.css css)
file(READ ${SOURCE}/reader.js js)
set(style_tag "<link rel=\"stylesheet\" href=\"reader.css\">")
set(script_tag "<script src=\"reader.js\"></script>")
foreach(tag style_tag script_tag)
  string(FIND "${html}" "${${tag}}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "reader.html lacks ${${tag}}")
  endif()
endforeach()
string(REPLACE "${style_tag}" "<style>\n${css}</style>" html "${html}")
string(REPLACE "${script_tag}" "<script>\n${js}</script>" html "${html}")
file(WRITE ${OUTPUT}.part "${html}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
