# Sourced by scripts/package and scripts/bench-hardened, from the top of the source tree: the
# compiler and linker flags Debian builds its packages with (dpkg-buildflags, every hardening
# feature on), as cmake arguments for the build directory $1, in the array debian_cmake_flags.
#
# dpkg-buildflags maps the source tree to "." in file names (-ffile-prefix-map); the build
# directory is mapped to "build" as well, so that no path of the build machine reaches the
# program's debug information, and with it the build-id that strip keeps: two builds in two
# directories give the same program. GCC tries the last map given first, so the build directory,
# which lies inside the source tree, comes last.
debian_build_flags() {
  mkdir -p "$1"
  local build map
  build=$(cd "$1" && pwd -P)
  map="-ffile-prefix-map=$build=build"
  flag() {
    DEB_BUILD_MAINT_OPTIONS="hardening=+all ${DEB_BUILD_MAINT_OPTIONS:-}" dpkg-buildflags --get "$1"
  }
  debian_cmake_flags=(
    "-DCMAKE_C_FLAGS=$(flag CPPFLAGS) $(flag CFLAGS) $map"
    "-DCMAKE_CXX_FLAGS=$(flag CPPFLAGS) $(flag CXXFLAGS) $map"
    "-DCMAKE_EXE_LINKER_FLAGS=$(flag LDFLAGS)"
  )
  unset -f flag
}
