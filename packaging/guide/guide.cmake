# The user guide as HTML, one page per chapter with its pictures beside it, built from
# docs/guide by pandoc for every package (the Debian packages, the zip, the MSI).
# qv_guide_html(DESTINATION) builds it into <build>/guide and installs it as DESTINATION.
set(QV_GUIDE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(qv_guide_html destination)
  get_filename_component(source ${QV_GUIDE_DIR}/../../docs/guide ABSOLUTE)
  if(NOT EXISTS ${source}/index.md)
    return()
  endif()
  find_program(QV_PANDOC pandoc)
  if(NOT QV_PANDOC)
    message(WARNING "pandoc not found: the user guide is neither built nor installed")
    return()
  endif()
  set(out ${CMAKE_BINARY_DIR}/guide)
  file(MAKE_DIRECTORY ${out})
  file(GLOB chapters CONFIGURE_DEPENDS ${source}/*.md)
  file(GLOB images CONFIGURE_DEPENDS ${source}/images/*)
  set(pages "")
  foreach(chapter ${chapters})
    get_filename_component(name ${chapter} NAME_WE)
    # No highlighting: it would number every line of the command examples with links.
    add_custom_command(OUTPUT ${out}/${name}.html
      COMMAND ${QV_PANDOC} --from gfm --to html5 --standalone --no-highlight --preserve-tabs -V lang=zh-CN
              --lua-filter ${QV_GUIDE_DIR}/guide.lua --output ${out}/${name}.html ${chapter}
      DEPENDS ${chapter} ${QV_GUIDE_DIR}/guide.lua
      VERBATIM)
    list(APPEND pages ${out}/${name}.html)
  endforeach()
  add_custom_command(OUTPUT ${out}/images.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}/images
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${source}/images ${out}/images
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/images.stamp
    DEPENDS ${images}
    VERBATIM)
  add_custom_target(qv_guide_html ALL DEPENDS ${pages} ${out}/images.stamp)
  install(DIRECTORY ${out}/ DESTINATION ${destination} PATTERN images.stamp EXCLUDE)
endfunction()

# qvset's JSON output (docs/json.md, in English) as a page like the guide's, for the zip and the
# MSI, where no one reads Markdown: qv_json_html(DESTINATION) installs it as DESTINATION/json.html.
function(qv_json_html destination)
  get_filename_component(source ${QV_GUIDE_DIR}/../../docs/json.md ABSOLUTE)
  find_program(QV_PANDOC pandoc)
  if(NOT QV_PANDOC)
    message(WARNING "pandoc not found: the JSON reference is neither built nor installed")
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/reference/json.html)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/reference)
  add_custom_command(OUTPUT ${page}
    COMMAND ${QV_PANDOC} --from gfm --to html5 --standalone --no-highlight -V lang=en
            --lua-filter ${QV_GUIDE_DIR}/guide.lua --output ${page} ${source}
    DEPENDS ${source} ${QV_GUIDE_DIR}/guide.lua
    VERBATIM)
  add_custom_target(qv_json_html ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${destination})
endfunction()
