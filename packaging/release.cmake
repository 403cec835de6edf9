# Makes a release into DIST_DIR: the source archive quilon-VERSION.tar.gz,
# the Debian package, the web edition quilon.html and SHA256SUMS over them.
# Run by the release target (`cmake --workflow --preset release`), which has
# built the packaged program first:
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DDIST_DIR=... -DVERSION=...
#         -DCPACK=... -DPATH_MAP=... -P release.cmake
#
# Every file is the same bytes each time it is made from the same sources,
# wherever they are: every time stamp is SOURCE_DATE_EPOCH, archives are
# sorted and owned by root, and the compilers write paths relative to the
# source tree (PATH_MAP), which holds the build folders.
cmake_minimum_required(VERSION 3.25)

foreach(required SOURCE_DIR BUILD_DIR DIST_DIR VERSION CPACK PATH_MAP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "release.cmake needs -D${required}=...")
  endif()
endforeach()

# Runs a command and ends the release when it fails, with what it said.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}")
  endif()
endfunction()

# The release's date is that of its changelog entry, as Debian dates a
# package: it is the same in a git checkout and in the unpacked source
# archive, so either makes the same bytes. SOURCE_DATE_EPOCH, when set, holds
# over it. The entry must be the version being released.
set(changelog ${SOURCE_DIR}/packaging/changelog)
execute_process(COMMAND dpkg-parsechangelog -l ${changelog} -S Version
  OUTPUT_VARIABLE changelog_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE parsed)
if(NOT parsed EQUAL 0)
  message(FATAL_ERROR "dpkg-parsechangelog (Debian package dpkg-dev) could not read ${changelog}")
endif()
if(NOT changelog_version STREQUAL VERSION)
  message(FATAL_ERROR "packaging/changelog's newest entry is ${changelog_version}, "
    "the project is ${VERSION}: add the entry for ${VERSION} first")
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND dpkg-parsechangelog -l ${changelog} -S Timestamp
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a count of seconds")
endif()

# Only the release's own files are replaced; anything else in DIST_DIR stays.
file(MAKE_DIRECTORY ${DIST_DIR})
file(GLOB stale ${DIST_DIR}/quilon-*.tar.gz ${DIST_DIR}/quilon_*.deb ${DIST_DIR}/quilon.html
  ${DIST_DIR}/SHA256SUMS)
if(stale)
  file(REMOVE ${stale})
endif()
set(work ${BUILD_DIR}/release)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

# --- The source archive -----------------------------------------------------
# In a git checkout it holds the files git tracks, as they are in the working
# tree (so the archive is the source of the package and page beside it);
# elsewhere, as in an unpacked source archive, every file but what a build
# leaves (the same names .gitignore keeps out of git).
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --show-toplevel
  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE not_git)
if(not_git EQUAL 0 AND top STREQUAL SOURCE_DIR)
  execute_process(COMMAND git -C ${SOURCE_DIR} -c core.quotepath=off ls-files
    OUTPUT_VARIABLE tracked RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}")
  endif()
  string(REPLACE "\n" ";" tracked "${tracked}")
  set(files "")
  foreach(file IN LISTS tracked)
    if(file AND EXISTS ${SOURCE_DIR}/${file}) # a file deleted but not yet committed is not there
      list(APPEND files ${file})
    endif()
  endforeach()
  execute_process(COMMAND git -C ${SOURCE_DIR} status --porcelain
    OUTPUT_VARIABLE changed)
  if(changed)
    message(WARNING "The source archive holds the files git tracks as they are now; changed or not in git:\n${changed}")
  endif()
else()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
  list(FILTER files EXCLUDE REGEX
    "^\\.git(/|$)|^(build|build-[^/]*|out|dist|web/node_modules)/|(^|/)compile_commands\\.json$|\\.swp$")
endif()
if(NOT files)
  message(FATAL_ERROR "No source files found in ${SOURCE_DIR}")
endif()
# Each file with the folders above it, so that the archive unpacks with
# their modes and time too, in one sorted order (byte order, whatever the
# locale).
set(entries ".")
foreach(file IN LISTS files)
  list(APPEND entries "./${file}")
  get_filename_component(folder "${file}" DIRECTORY)
  while(folder)
    list(APPEND entries "./${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES entries)
list(SORT entries)
string(REPLACE ";" "\n" entry_lines "${entries}")
file(WRITE ${work}/source-files "${entry_lines}\n")

set(name quilon-${VERSION})
# Modes as git keeps them (0644, 0755 for a program and a folder), whatever
# the umask of the checkout; the GNU format has no per-file extra headers.
run_step("Packing the source archive"
  tar --create --file ${work}/${name}.tar --directory ${SOURCE_DIR}
  --no-recursion --verbatim-files-from --files-from ${work}/source-files
  --transform "s,^\\.,${name}," --format=gnu --sort=none
  --mtime=@${epoch} --owner=0 --group=0 --numeric-owner --mode=u+rw,go-w,go+rX)
run_step("Compressing the source archive" gzip -9n ${work}/${name}.tar)
file(RENAME ${work}/${name}.tar.gz ${DIST_DIR}/${name}.tar.gz)

# --- The Debian package ------------------------------------------------------
# CPack's DEB generator takes its time stamps from SOURCE_DATE_EPOCH.
run_step("Making the Debian package"
  ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${work}/package)
file(GLOB debs ${work}/package/*.deb)
list(LENGTH debs deb_count)
if(NOT deb_count EQUAL 1)
  message(FATAL_ERROR "CPack made ${deb_count} Debian packages, not one: ${debs}")
endif()
get_filename_component(deb_name ${debs} NAME)
file(COPY_FILE ${debs} ${DIST_DIR}/${deb_name})

# --- The web edition ---------------------------------------------------------
# Built with emscripten in a build folder of its own, as the web preset does.
# emscripten's JavaScript optimizer finds its Node.js modules through NODE_PATH.
set(web ${BUILD_DIR}/web)
set(ENV{NODE_PATH} "/usr/share/nodejs:$ENV{NODE_PATH}")
run_step("Configuring the web edition"
  ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${web}
  -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/web/toolchain.cmake -DCMAKE_BUILD_TYPE=Release
  -DQUILON_WARNINGS_AS_ERRORS=ON -DQUILON_BUILD_TESTS=OFF "-DCMAKE_CXX_FLAGS=${PATH_MAP}")
# On as many cores as the presets build with, at most.
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
if(jobs GREATER 8)
  set(jobs 8)
endif()
run_step("Building the web edition"
  ${CMAKE_COMMAND} --build ${web} --target quilon_html --parallel ${jobs})
file(COPY_FILE ${web}/quilon.html ${DIST_DIR}/quilon.html)

# --- The sums ----------------------------------------------------------------
# In the form of sha256sum, which checks them: cd dist && sha256sum -c SHA256SUMS
set(sums "")
foreach(made ${name}.tar.gz ${deb_name} quilon.html)
  file(SHA256 ${DIST_DIR}/${made} sum)
  string(APPEND sums "${sum}  ${made}\n")
endforeach()
file(WRITE ${DIST_DIR}/SHA256SUMS "${sums}")
message(STATUS "The release, in ${DIST_DIR} (SOURCE_DATE_EPOCH=${epoch}):\n${sums}")
