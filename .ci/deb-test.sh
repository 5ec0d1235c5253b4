#!/usr/bin/env bash
# CI, as root on a Debian machine: builds the Debian package in its own build
# tree with Debian's hardening flags, lints it, installs it with dpkg, runs
# every installed program (its end-to-end case table against /usr/bin, and a
# shipped example or fixture from the installed files), checks that man finds
# every page and that bash-completion loads every completion on demand, then
# purges the package and checks that nothing of it is left.
set -euo pipefail
cd "$(dirname "$0")/.."

package=layoutrun-tools
build=build-deb
fail() {
  echo "deb-test: $*" >&2
  exit 1
}

if dpkg -s "$package" >/dev/null 2>&1; then
  fail "$package is installed already; remove it first (dpkg --purge $package)"
fi

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The page, where the WebAssembly build has made it (.ci/wasm-test.sh).
web_page=$PWD/build-wasm/web/page/index.html
web_option=()
[ -f "$web_page" ] && web_option=(-DTOOLS_WEB_PAGE="$web_page")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF "${web_option[@]}" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb --field "$deb" Version)
[[ $(basename "$deb") == "${package}_${version}_"*.deb ]] || fail "$deb does not carry version $version"

# No errors and no warnings. A warning kept on purpose is suppressed here by
# name (--suppress-tags), with the reason in a comment.
lintian --fail-on error,warning --info "$deb"

dpkg -i "$deb"
trap 'dpkg --purge "$package" >/dev/null 2>&1 || true' EXIT
files=$(dpkg -L "$package")
doc=/usr/share/doc/$package

programs=()
while read -r path; do
  [ -f "$path" ] && programs+=("$(basename "$path")")
done < <(grep '^/usr/bin/' <<<"$files")
[ ${#programs[@]} -ge 2 ] || fail "only ${programs[*]} in /usr/bin"

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"; dpkg --purge "$package" >/dev/null 2>&1 || true' EXIT
for program in "${programs[@]}"; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not found on PATH"

  # The program's end-to-end table, run against the installed program.
  cases=(tests/cases/"$program"/*.case)
  [ -f "${cases[0]}" ] || fail "no end-to-end cases for $program in tests/cases/$program"
  python3 tests/run-cases.py --bin-dir /usr/bin "${cases[@]}" >"$workdir/cases.log" ||
    { tail -n 40 "$workdir/cases.log"; fail "$program fails its cases when installed"; }

  # A shipped example or fixture, from the installed files where there is one.
  case $program in
    layoutrun)
      out=$(cd "$workdir" && layoutrun -r 7 -h 2 "$doc/examples/ato-reverse.txt")
      [ "$(grep -c '^HOME POSITION$' <<<"$out")" -eq 2 ] || fail "layoutrun did not come home twice"
      ;;
    tonepack)
      (cd "$workdir" && tonepack -v "$OLDPWD/tests/fixtures/wav/sox-odd.wav" tone.bin) >/dev/null ||
        fail "tonepack did not pack tests/fixtures/wav/sox-odd.wav"
      ;;
    layoutcheck)
      layoutcheck --version | grep -qF "$version" || fail "layoutcheck --version does not say $version"
      layoutcheck "$doc/examples/ato-reverse.txt" >/dev/null || fail "layoutcheck rejects ato-reverse.txt"
      ;;
    tonetool)
      tonetool --version | grep -qF "$version" || fail "tonetool --version does not say $version"
      (cd "$workdir" && tonepack "$OLDPWD/tests/fixtures/wav/sox-odd.wav" tool.bin) >/dev/null
      tonetool info "$workdir/tool.bin" >/dev/null || fail "tonetool info rejects tonepack's image"
      ;;
    *)
      fail "no check for the installed program $program: add one to .ci/deb-test.sh"
      ;;
  esac

  page=$(man -w "$program") || fail "man does not find $program(1)"
  [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || fail "man finds $program(1) at $page"
  # Loaded on demand, as an interactive shell does on the first <Tab>.
  bash -c '. /usr/share/bash-completion/bash_completion && __load_completion "$1" && complete -p "$1"' \
    _ "$program" >/dev/null || fail "bash-completion does not load a completion for $program"
  echo "deb-test: $program installed, runs its cases, man page and completion found"
done
[ -f "$doc/script-language.md" ] || fail "the script guide is not installed"
if [ ${#web_option[@]} -gt 0 ]; then
  cmp -s "$doc/web/index.html" "$web_page" || fail "the page is not installed as $doc/web/index.html"
fi
editors=/usr/share/$package/editors
for file in vim/syntax/layoutscript.vim vim/ftdetect/layoutscript.vim vscode/layout-script.tmLanguage.json; do
  [ -f "$editors/$file" ] || fail "$editors/$file is not installed"
done
# The VS Code extension, when it was packaged before the build.
if compgen -G 'editors/vscode/*.vsix' >/dev/null; then
  compgen -G "$editors/vscode/*.vsix" >/dev/null || fail "the .vsix is not installed"
fi

dpkg --purge "$package"
dpkg -s "$package" >/dev/null 2>&1 && fail "$package is still installed"
# Whatever of the package's paths is still there must be a directory that
# another package owns too (/usr/bin, the man and completion directories).
while read -r path; do
  [ -e "$path" ] || continue
  if [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  fail "$path is left after purging $package"
done <<<"$files"
echo "deb-test: $(basename "$deb"): lintian clean, installed, ${programs[*]} working, purged without a trace"
