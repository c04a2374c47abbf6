# Sourced by the scripts that name files after the program's version.  The version is set once,
# by project() in the top-level CMakeLists.txt; the programs and the packages take it from the
# build, the scripts from here, so that what they look for is what the build made.
virelan2_version() {
    local top v
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    v=$(sed -n 's/^project(virelan2 VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$top/CMakeLists.txt")
    [ -n "$v" ] || { echo "no version in project() of $top/CMakeLists.txt" >&2; return 1; }
    printf '%s\n' "$v"
}
