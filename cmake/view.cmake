# The scripts of the interactive HTML view (`zuv2d --html`): three.js and
# uPlot from the npm registry, pinned in web/package-lock.json, installed into
# the build tree by `npm ci` at configure time and bundled with the page's own
# code (web/src) by esbuild into one script and one style sheet, which are
# compiled into the program.  Without Node.js, npm or the registry the
# program is built without the view and `--html` says so.
option(ZUV_HTML_VIEW "Build the interactive HTML view (needs Node.js and npm at build time)" ON)
set(ZUV_VIEW_READY OFF)
if(NOT ZUV_HTML_VIEW)
  return()
endif()
find_program(ZUV_NPM npm)
find_program(ZUV_NODE node)
if(NOT ZUV_NPM OR NOT ZUV_NODE)
  message(STATUS "HTML view not built: node and npm are needed")
  return()
endif()
set(ZUV_WEB_DIR ${CMAKE_BINARY_DIR}/web)
file(MAKE_DIRECTORY ${ZUV_WEB_DIR})
file(COPY_FILE ${CMAKE_SOURCE_DIR}/web/package.json ${ZUV_WEB_DIR}/package.json ONLY_IF_DIFFERENT)
file(COPY_FILE ${CMAKE_SOURCE_DIR}/web/package-lock.json ${ZUV_WEB_DIR}/package-lock.json ONLY_IF_DIFFERENT)
if(NOT EXISTS ${ZUV_WEB_DIR}/node_modules/.package-lock.json
   OR ${CMAKE_SOURCE_DIR}/web/package-lock.json IS_NEWER_THAN ${ZUV_WEB_DIR}/node_modules/.package-lock.json)
  message(STATUS "HTML view: installing its libraries (npm ci)")
  # --ignore-scripts: no package runs code at install; esbuild finds its
  # platform binary without its install script.
  execute_process(COMMAND ${ZUV_NPM} ci --no-audit --no-fund --ignore-scripts
                  WORKING_DIRECTORY ${ZUV_WEB_DIR} RESULT_VARIABLE npm_status OUTPUT_QUIET ERROR_VARIABLE npm_err
                  TIMEOUT 600)
  if(NOT npm_status EQUAL 0)
    message(STATUS "HTML view not built: npm ci failed: ${npm_err}")
    return()
  endif()
endif()
set(ZUV_ESBUILD ${ZUV_WEB_DIR}/node_modules/.bin/esbuild)
if(NOT EXISTS ${ZUV_ESBUILD})
  message(STATUS "HTML view not built: esbuild missing after npm ci")
  return()
endif()

file(GLOB ZUV_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/src/*.js)
set(ZUV_BUNDLE_JS ${ZUV_WEB_DIR}/dist/view.js)
set(ZUV_BUNDLE_CSS ${ZUV_WEB_DIR}/dist/view.css)
add_custom_command(
  OUTPUT ${ZUV_BUNDLE_JS} ${ZUV_BUNDLE_CSS}
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${ZUV_WEB_DIR}/node_modules
          ${ZUV_ESBUILD} ${CMAKE_SOURCE_DIR}/web/src/view.js --bundle --minify --format=iife
          --target=es2020 --legal-comments=inline --log-level=warning --outfile=${ZUV_BUNDLE_JS}
  DEPENDS ${ZUV_WEB_SOURCES} ${ZUV_WEB_DIR}/package-lock.json
  COMMENT "Bundling the HTML view's scripts")
set(ZUV_VIEW_CPP ${CMAKE_BINARY_DIR}/generated/view_bundle.cpp)
add_custom_command(
  OUTPUT ${ZUV_VIEW_CPP}
  COMMAND ${CMAKE_COMMAND} -DJS=${ZUV_BUNDLE_JS} -DCSS=${ZUV_BUNDLE_CSS} -DOUT=${ZUV_VIEW_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_view.cmake
  DEPENDS ${ZUV_BUNDLE_JS} ${ZUV_BUNDLE_CSS} ${CMAKE_SOURCE_DIR}/cmake/embed_view.cmake
  COMMENT "Embedding the HTML view's scripts")
set(ZUV_VIEW_READY ON)
