# The program's icon at the sizes menus and Windows' shell ask for, made when the packages are
# built from the one image the program carries (resources/icons/qv.ico, icon group IDI_APP, 32 x 32
# in 16 colours): every pixel repeated (ImageMagick's -sample), so the larger images keep its three
# colours and its hard edges, nothing blurred. The .exe keeps its own icon as it is.
#
#   cmake -DCONVERT=convert -DSOURCE=resources/icons/qv.ico -DOUTPUT=DIR -P packaging/icon.cmake
#
# writes DIR/qvsetup-32.png, qvsetup-48.png, qvsetup-256.png (for the hicolor theme) and
# DIR/qvsetup.ico holding the three (the 256 one as PNG, as Windows stores it), without dates,
# so that a rebuild writes the same bytes.
foreach(var CONVERT SOURCE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "icon.cmake: ${var} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY ${OUTPUT})
set(images "")
foreach(size 32 48 256)
  set(png ${OUTPUT}/qvsetup-${size}.png)
  execute_process(COMMAND ${CONVERT} ico:${SOURCE} -sample ${size}x${size} -strip
                          -define png:exclude-chunks=date,time png32:${png}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "icon.cmake: ${CONVERT} could not make the ${size} x ${size} image of ${SOURCE}")
  endif()
  list(APPEND images ${png})
endforeach()
execute_process(COMMAND ${CONVERT} ${images} ${OUTPUT}/qvsetup.ico RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "icon.cmake: ${CONVERT} could not write ${OUTPUT}/qvsetup.ico")
endif()
