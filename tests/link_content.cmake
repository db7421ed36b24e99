# cmake -DFROM=<game folder> -DTO=<game folder> -P link_content.cmake
# Links the generated content of one build's game folder into another's:
# data/ as a whole, and the stage files of data2/ one by one, so that
# data2/st/, where the game writes its stage caches, stays the build's own.
file(MAKE_DIRECTORY ${TO}/data2/st)
if(NOT IS_SYMLINK ${TO}/data)
  # The empty folder the configure step made.
  file(REMOVE_RECURSE ${TO}/data)
  file(CREATE_LINK ${FROM}/data ${TO}/data SYMBOLIC)
endif()
file(GLOB stage_files RELATIVE ${FROM}/data2 ${FROM}/data2/*.tsv ${FROM}/data2/*.csv)
foreach(f ${stage_files})
  if(NOT IS_SYMLINK ${TO}/data2/${f})
    file(REMOVE ${TO}/data2/${f})
    file(CREATE_LINK ${FROM}/data2/${f} ${TO}/data2/${f} SYMBOLIC)
  endif()
endforeach()
