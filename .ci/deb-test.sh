#!/usr/bin/env bash
# CI, as root on a Debian machine: builds the Debian package with the README's
# own command, in its own build tree with Debian's hardening flags, checks
# that it holds what the README lists (the page and the VS Code extension
# too), lints it, installs it with the README's apt line, runs every installed
# program (its end-to-end case table against /usr/bin, and a shipped example
# or fixture from the installed files), checks that man finds every page and
# that bash-completion loads every completion on demand, then removes it with
# the README's line and checks that nothing of it is left. The page comes
# from build-wasm, which .ci/wasm-test.sh made before.
set -euo pipefail
cd "$(dirname "$0")/.."

package=layoutrun-tools
build=build-deb
fail() {
  echo "deb-test: $*" >&2
  exit 1
}
source .ci/readme-line.sh
build_command=$(readme_line "cmake -S \\. -B $build .*cpack")
install_command=$(readme_line "sudo apt install \\./$build/")
remove_command=$(readme_line "sudo apt [a-z]+ $package\$")

if dpkg -s "$package" >/dev/null 2>&1; then
  fail "$package is installed already; remove it first (dpkg --purge $package)"
fi

# Configured first with Debian's hardening flags, which the README's command
# keeps (it sets nothing else), then built and packed by that command.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
bash -c "$build_command" || fail "the README's command failed: $build_command"
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb --field "$deb" Version)
[[ $(basename "$deb") == "${package}_${version}_"*.deb ]] || fail "$deb does not carry version $version"

# What the README says the package holds: every program with its manual page
# and completion, the script guide, the examples and the page under
# /usr/share/doc/layoutrun-tools, the editor files and the VS Code extension
# under /usr/share/layoutrun-tools/editors.
doc=/usr/share/doc/$package
editors=/usr/share/$package/editors
vsix=$(python3 -c "import json; m = json.load(open('editors/vscode/package.json')); print(m['name'] + '-' + m['version'] + '.vsix')")
web_page=build-wasm/web/page/index.html
expected=("$doc"/{script-language.md,examples/ato-reverse.txt,web/index.html,copyright,changelog.gz}
          "$editors"/{vim/syntax/layoutscript.vim,vim/ftdetect/layoutscript.vim}
          "$editors"/vscode/{layout-script.tmLanguage.json,"$vsix"})
for dir in tests/cases/*/; do
  program=$(basename "$dir")
  expected+=("/usr/bin/$program" "/usr/share/man/man1/$program.1.gz"
             "/usr/share/bash-completion/completions/$program")
done
contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|')
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" ||
    fail "$path is not in the package (configure names what it leaves out, and why)"
done
cmp -s <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$doc/web/index.html") "$web_page" ||
  fail "the package's web/index.html is not the page of $web_page"
cmp -s <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$editors/vscode/$vsix") "editors/vscode/$vsix" ||
  fail "the package's $vsix is not editors/vscode/$vsix"

# The project has no public site: no Homepage field, and never a placeholder.
homepage=$(dpkg-deb --field "$deb" Homepage)
[[ ! $homepage =~ ://([^/]*\.)?example\.(org|com|net)(/|$) ]] || fail "Homepage is a placeholder: $homepage"
# One licence everywhere: where the copyright file says none is published yet,
# every npm manifest of the sources (and its lockfile) says UNLICENSED or
# points to a file with the copyright file's licence text.
python3 - <<'PY' || fail "an npm manifest states another licence than packaging/copyright"
import json, pathlib, subprocess, sys
copyright = pathlib.Path("packaging/copyright").read_text()
licence = copyright[copyright.index("License:"):].strip()
assert "has not published a licence" in licence, "packaging/copyright publishes a licence: update this check"
bad = []
for name in subprocess.run(["git", "ls-files", "*package.json"], capture_output=True, text=True,
                           check=True).stdout.split():
    manifest = pathlib.Path(name)
    stated = json.loads(manifest.read_text()).get("license")
    lock = manifest.with_name("package-lock.json")
    if lock.exists() and json.loads(lock.read_text())["packages"][""].get("license") != stated:
        bad.append(f"{lock}: the root package's license is not {stated!r} as in {manifest}")
    if stated == "UNLICENSED":
        continue
    if isinstance(stated, str) and stated.startswith("SEE LICENSE IN "):
        text = manifest.parent / stated[len("SEE LICENSE IN "):]
        if text.exists() and licence in text.read_text():
            continue
    bad.append(f"{manifest}: license {stated!r}")
for line in bad:
    print(f"deb-test: {line}", file=sys.stderr)
sys.exit(1 if bad else 0)
PY

# No errors and no warnings. A warning kept on purpose is suppressed here by
# name (--suppress-tags), with the reason in a comment.
lintian --fail-on error,warning --info "$deb"

# Installed as the README says, with apt.
trap 'dpkg --purge "$package" >/dev/null 2>&1 || true' EXIT
bash -c "$install_command" </dev/null || fail "the README's line failed: $install_command"
files=$(dpkg -L "$package")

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
      # Its page names the guide where the package puts it (set as cpack installs).
      zcat /usr/share/man/man1/layoutrun.1.gz | sed 's/\\-/-/g' | grep -qF "$doc/script-language.md" ||
        fail "layoutrun(1) does not name $doc/script-language.md"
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
# Removed as the README says; nothing is left for a purge after it.
# apt asks before it removes: "y" answers it.
bash -c "$remove_command" <<<y || fail "the README's line failed: $remove_command"
dpkg -s "$package" >/dev/null 2>&1 && fail "$package is still known to dpkg: $(dpkg -s "$package" | grep '^Status')"
# Whatever of the package's paths is still there must be a directory that
# another package owns too (/usr/bin, the man and completion directories).
while read -r path; do
  [ -e "$path" ] || continue
  if [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  fail "$path is left after '$remove_command'"
done <<<"$files"
# As the README says, apt remove leaves nothing either (no settings kept),
# so there is nothing for a purge after it.
dpkg -i "$deb" >/dev/null
apt remove "$package" <<<y >/dev/null 2>&1 || fail "apt remove $package failed"
dpkg -s "$package" >/dev/null 2>&1 &&
  fail "after apt remove, dpkg still knows $package ($(dpkg -s "$package" | grep '^Status')): the README says it leaves nothing"
echo "deb-test: $(basename "$deb"): holds what the README lists, lintian clean, installed, ${programs[*]} working, removed without a trace"
