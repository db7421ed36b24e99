# zlib and libzip, compiled for wasm from Debian's source packages
# (scripts/web-sources.sh fetched them into VELMORA_WEB_SOURCES): the
# browser build's packs read and write zips with the same library as the
# native game. Their own build scripts are not run: they probe the machine
# for a minute, and the answers for emscripten's wasm32 are known and fixed,
# written here.
set(ZLIB_DIR ${VELMORA_WEB_SOURCES}/zlib)
set(LIBZIP_DIR ${VELMORA_WEB_SOURCES}/libzip)

add_library(web_zlib STATIC
  ${ZLIB_DIR}/adler32.c ${ZLIB_DIR}/compress.c ${ZLIB_DIR}/crc32.c ${ZLIB_DIR}/deflate.c ${ZLIB_DIR}/infback.c
  ${ZLIB_DIR}/inffast.c ${ZLIB_DIR}/inflate.c ${ZLIB_DIR}/inftrees.c ${ZLIB_DIR}/trees.c ${ZLIB_DIR}/uncompr.c
  ${ZLIB_DIR}/zutil.c)
target_include_directories(web_zlib PUBLIC ${ZLIB_DIR})
target_compile_definitions(web_zlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H)
target_compile_options(web_zlib PRIVATE -w)

# config.h and zipconf.h as libzip's CMake would write them for wasm32.
set(libzip_gen ${CMAKE_CURRENT_BINARY_DIR}/libzip)
file(STRINGS ${LIBZIP_DIR}/CMakeLists.txt libzip_project REGEX "^ *VERSION [0-9.]+")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" libzip_VERSION "${libzip_project}")
string(REPLACE "." ";" libzip_parts ${libzip_VERSION})
list(GET libzip_parts 0 libzip_VERSION_MAJOR)
list(GET libzip_parts 1 libzip_VERSION_MINOR)
list(GET libzip_parts 2 libzip_VERSION_PATCH)
set(CMAKE_PROJECT_NAME libzip)
set(CMAKE_PROJECT_VERSION ${libzip_VERSION})
foreach(have FILENO FSEEKO FTELLO LOCALTIME_R MKSTEMP SNPRINTF STRCASECMP STRDUP STRTOLL STRTOULL
        STDBOOL_H STRINGS_H UNISTD_H DIRENT_H STRUCT_TM_TM_ZONE)
  set(HAVE_${have} ON)
endforeach()
set(SIZEOF_OFF_T 8)
set(SIZEOF_SIZE_T 4)
set(ZIP_STATIC ON)
set(LIBZIP_TYPES_INCLUDE "#if !defined(__STDC_FORMAT_MACROS)\n#define __STDC_FORMAT_MACROS 1\n#endif\n#include <inttypes.h>")
foreach(bits 8 16 32 64)
  set(ZIP_INT${bits}_T int${bits}_t)
  set(ZIP_UINT${bits}_T uint${bits}_t)
endforeach()
configure_file(${LIBZIP_DIR}/cmake-config.h.in ${libzip_gen}/config.h)
configure_file(${LIBZIP_DIR}/cmake-zipconf.h.in ${libzip_gen}/zipconf.h)

# The table of error messages, from zip.h as libzip's build makes it.
file(READ ${LIBZIP_DIR}/lib/zip.h zip_h)
string(REGEX MATCHALL "#define ZIP_ER_([A-Z_]+) ([0-9]+)[ \t]+/([-*0-9a-zA-Z ']*)/" zip_h_err "${zip_h}")
set(zip_err_str "#include \"zipint.h\"\n\nconst char * const _zip_err_str[] = {\n")
set(zip_err_type "")
foreach(errln ${zip_h_err})
  string(REGEX MATCH "#define ZIP_ER_([A-Z_]+) ([0-9]+)[ \t]+/([-*0-9a-zA-Z ']*)/" err_t_tt "${errln}")
  string(REGEX MATCH "([N|S|Z]+) ([-0-9a-zA-Z ']*)" err_t_tt "${CMAKE_MATCH_3}")
  string(APPEND zip_err_type "    ${CMAKE_MATCH_1},\n")
  string(STRIP "${CMAKE_MATCH_2}" err_t_tt)
  string(APPEND zip_err_str "    \"${err_t_tt}\",\n")
endforeach()
string(APPEND zip_err_str "};\n\nconst int _zip_nerr_str = sizeof(_zip_err_str)/sizeof(_zip_err_str[0]);\n\n"
  "#define N ZIP_ET_NONE\n#define S ZIP_ET_SYS\n#define Z ZIP_ET_ZLIB\n\nconst int _zip_err_type[] = {\n${zip_err_type}};\n")
file(WRITE ${libzip_gen}/zip_err_str.c "${zip_err_str}")

# Every source of the library but the other systems', the encryption
# back ends and the compressors this build has no library for.
file(GLOB libzip_sources ${LIBZIP_DIR}/lib/zip_*.c)
list(FILTER libzip_sources EXCLUDE REGEX "/zip_(.*win32.*|random_uwp|crypto_.*|.*winzip_aes.*|algorithm_bzip2|algorithm_xz)\\.c$")
add_library(web_zip STATIC ${libzip_sources} ${libzip_gen}/zip_err_str.c)
target_include_directories(web_zip PUBLIC ${LIBZIP_DIR}/lib ${libzip_gen})
target_compile_definitions(web_zip PRIVATE HAVE_CONFIG_H)
target_compile_options(web_zip PRIVATE -w)
target_link_libraries(web_zip PUBLIC web_zlib)
