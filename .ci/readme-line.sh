# Sourced by the CI scripts that run the README's commands as written:
# readme_line PATTERN prints the one indented README line that matches, as
# it stands there, but for a leading 'sudo' (CI runs as root). The caller
# defines fail.
readme_line() {
  local found
  found=$(grep -E "^    $1" README.md | sed 's/^    //')
  [ "$(grep -c . <<<"$found")" -eq 1 ] || fail "README.md has no single line matching '$1'"
  echo "${found#sudo }"
}
