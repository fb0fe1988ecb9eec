# What the installed product is made of, for every folder's install rules:
# GNU install directories (under /usr by default, as in the Debian package),
# the names of our folders there, the application id, the text domain, the release taken from
# the changelog, and Debian's hardening flags. Included by the top
# CMakeLists.txt before any target.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix" FORCE)
endif()
include(GNUInstallDirs)

# The program lies out of the PATH: users start it through the launcher
# bin/havakko, which moves into their data directory first.
set(HAVAKKO_INSTALL_PROGRAMDIR ${CMAKE_INSTALL_LIBEXECDIR}/havakko)
# "sun.bmp" and "moon.bmp", which the launcher copies to the user.
set(HAVAKKO_INSTALL_PICTUREDIR ${CMAKE_INSTALL_DATADIR}/havakko)
# The name of the desktop entry, the icon and the AppStream component.
set(HAVAKKO_APP_ID org.example.havakko)
# The gettext domain of havakko-log's messages (po/), and where the build puts
# their catalogues, which the tool finds there when it runs from the build.
set(HAVAKKO_TEXT_DOMAIN havakko)
set(HAVAKKO_BUILD_LOCALEDIR ${PROJECT_BINARY_DIR}/locale)

# `make package` builds only what the package holds (the target
# havakko_product), not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The release is the changelog's latest entry: its version must be the
# project's, and its trailer gives the maintainer (HAVAKKO_MAINTAINER) and the
# date (HAVAKKO_RELEASE_DATE, YYYY-MM-DD).
set(HAVAKKO_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog)
function(havakko_read_release)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HAVAKKO_CHANGELOG})
    file(STRINGS ${HAVAKKO_CHANGELOG} heading LIMIT_COUNT 1)
    if(NOT heading MATCHES "^havakko \\(([^)]+)\\)" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "${HAVAKKO_CHANGELOG}: the latest entry is not ${PROJECT_VERSION}")
    endif()
    file(STRINGS ${HAVAKKO_CHANGELOG} trailer REGEX "^ -- " LIMIT_COUNT 1)
    if(NOT trailer MATCHES "^ -- (.+ <[^>]+>)  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
        message(FATAL_ERROR "${HAVAKKO_CHANGELOG}: the latest entry has no trailer line")
    endif()
    set(HAVAKKO_MAINTAINER "${CMAKE_MATCH_1}" PARENT_SCOPE)
    set(day ${CMAKE_MATCH_2})
    set(year ${CMAKE_MATCH_4})
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months ${CMAKE_MATCH_3} month)
    math(EXPR month "${month} + 1")
    foreach(part day month)
        if(${part} LESS 10)
            set(${part} 0${${part}})
        endif()
    endforeach()
    set(HAVAKKO_RELEASE_DATE ${year}-${month}-${day} PARENT_SCOPE)
endfunction()
havakko_read_release()

# Files are installed gzipped as Debian wants them: -9, and -n for no name
# and no time stamp, so the same text gives the same bytes.
find_program(HAVAKKO_GZIP gzip REQUIRED)
function(havakko_gzip input output)
    string(REGEX REPLACE "\\.gz$" "" plain ${output})
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${input} ${plain}
        COMMAND ${HAVAKKO_GZIP} -9nf ${plain}
        DEPENDS ${input}
        VERBATIM)
endfunction()

# Debian's build flags with every hardening feature (dpkg-buildflags with
# hardening=+all): stack protector, fortified libc calls, format checks, full
# RELRO and immediate binding; PIE is the compiler's default. Everything we
# compile gets them, so the tests run the code the package ships.
#
# They go into the plain CMAKE_<LANG>_FLAGS, without dpkg's -O2 and -g: the
# build type keeps choosing the optimisation and the debug information.
option(HAVAKKO_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
find_program(HAVAKKO_DPKG_BUILDFLAGS dpkg-buildflags)
function(havakko_harden)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${HAVAKKO_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
        # Fortified calls need an optimised build; without one glibc only warns.
        if(CMAKE_BUILD_TYPE STREQUAL "Debug")
            list(FILTER flags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
        endif()
        list(JOIN flags " " ${kind})
    endforeach()
    set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} ${CPPFLAGS} ${CXXFLAGS}" PARENT_SCOPE)
    foreach(kind EXE SHARED MODULE)
        set(CMAKE_${kind}_LINKER_FLAGS "${CMAKE_${kind}_LINKER_FLAGS} ${LDFLAGS}" PARENT_SCOPE)
    endforeach()
endfunction()
if(HAVAKKO_HARDENING AND NOT HAVAKKO_DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags not found (Debian package dpkg-dev): building without "
                    "Debian's hardening flags")
elseif(HAVAKKO_HARDENING)
    havakko_harden()
endif()
