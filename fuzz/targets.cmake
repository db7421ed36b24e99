# The fuzz targets and what each links: <name>:<library>[+<library>...],
# velmora_<library> for each. Read by the libFuzzer build (fuzz/) and by the
# tests, which run every target on its seeds (fuzz/corpus/<name>/).
set(VELMORA_FUZZ_TARGETS
  number_reader:frame
  load_stage:frame
  story:story
  progress:frame
  run_file:frame
  ranking_reply:net
  upload_reply:net
  pack_zip:packs
  pack_stage:editor+packs
  board_reply:net+editor
  rankd_form:rankd
  rankd_runs:rankd+editor
  multipart:rankd
  pack_upload:rankd)

# velmora_fuzz_target(<entry> <name-var> <libraries-var>): an entry split
# into the target's name and its libraries.
function(velmora_fuzz_target entry name_var libs_var)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 libs)
  string(REPLACE "+" ";" libs ${libs})
  list(TRANSFORM libs PREPEND velmora_)
  # The zip targets read or write the zips again with libzip itself.
  if(name MATCHES "^pack_(zip|upload)$")
    list(APPEND libs PkgConfig::LIBZIP)
  endif()
  set(${name_var} ${name} PARENT_SCOPE)
  set(${libs_var} ${libs} PARENT_SCOPE)
endfunction()
