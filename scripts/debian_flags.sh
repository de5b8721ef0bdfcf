# Sourced by scripts/package and scripts/bench-hardened, from the top of the source tree: the
# compiler and linker flags Debian builds its packages with (dpkg-buildflags, every hardening
# feature on) for the build directory $1, in debian_cppflags, debian_cflags, debian_cxxflags and
# debian_ldflags, and as the cmake arguments that pass them on, in the array debian_cmake_flags.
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
  debian_cppflags=$(flag CPPFLAGS)
  debian_cflags="$(flag CFLAGS) $map"
  debian_cxxflags="$(flag CXXFLAGS) $map"
  debian_ldflags=$(flag LDFLAGS)
  unset -f flag
  debian_cmake_flags=(
    "-DCMAKE_C_FLAGS=$debian_cppflags $debian_cflags"
    "-DCMAKE_CXX_FLAGS=$debian_cppflags $debian_cxxflags"
    "-DCMAKE_EXE_LINKER_FLAGS=$debian_ldflags"
    "-DCMAKE_MODULE_LINKER_FLAGS=$debian_ldflags"
  )
}
