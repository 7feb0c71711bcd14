# Fails when a source of the player, the tests, the benchmarks or the fuzz targets includes a
# header of device/ outside device/control/. The include path already leaves the internals
# out; this catches the spellings it cannot, a path relative to the including file
# ("../device/host/...") above all. Run as: cmake -DROOT=<source tree> -DSTAMP=<file>
# -DLIST=<file naming the sources, one a line> -P front_door.cmake
file(STRINGS ${LIST} FILES)
set(bad "")
foreach(file ${FILES})
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
    # The file the include names, beside the including file or under the tree's root.
    get_filename_component(beside ${name} ABSOLUTE BASE_DIR ${dir})
    get_filename_component(rooted ${name} ABSOLUTE BASE_DIR ${ROOT})
    foreach(path ${beside} ${rooted})
      if(EXISTS ${path} AND path MATCHES "^${ROOT}/device/" AND NOT path MATCHES "^${ROOT}/device/control/")
        list(APPEND bad "${file}: #include \"${name}\"")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(REMOVE_DUPLICATES bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "Internal headers of the device, included past its front door (device/control/):\n  ${text}")
endif()
file(TOUCH ${STAMP})
