#!/usr/bin/env bash
# The installed files and the .deb: an install into a staging folder holds exactly the files a
# user needs, the desktop entry and the metainfo validate, the desktop entry is offered for BMP and PNG
# files, the icons have their sizes, both manual pages render without a warning, and the .deb
# built by CPack holds the same files with the library dependencies dpkg-shlibdeps found.
#
#   package_test.sh BUILD_DIR VERSION      exit 0 passed, 1 failed, 77 skipped
set -uo pipefail
build=$1
version=$2
id=io.github.maskora.Maskora

if [ ! -x "$build/src/app/maskora" ] || [ ! -x "$build/src/cli/maskora-cli" ]; then
    echo "SKIP: maskora and maskora-cli must both be built in $build to package them"
    exit 77
fi

stage=$(mktemp -d "${TMPDIR:-/tmp}/maskora-package-XXXXXX")
trap 'rm -rf "$stage"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

expected="$stage/expected"
cat >"$expected" <<LIST
usr/bin/maskora
usr/bin/maskora-cli
usr/share/applications/$id.desktop
usr/share/icons/hicolor/128x128/apps/$id.png
usr/share/icons/hicolor/32x32/apps/$id.png
usr/share/icons/hicolor/64x64/apps/$id.png
usr/share/icons/hicolor/scalable/apps/$id.svg
usr/share/man/man1/maskora-cli.1
usr/share/man/man1/maskora.1
usr/share/metainfo/$id.metainfo.xml
LIST
LC_ALL=C sort -o "$expected" "$expected"

# Install from source into the staging folder.
root="$stage/root"
if ! DESTDIR="$root" cmake --install "$build" --prefix /usr >"$stage/install.log" 2>&1; then
    cat "$stage/install.log"
    fail "cmake --install failed"
fi
(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$stage/installed"
diff -u "$expected" "$stage/installed" || fail "the installed files differ from the list above"

desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --strict "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli validate"
grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || fail "the desktop entry's icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "$root/usr/share/metainfo/$id.metainfo.xml" || fail "the metainfo's launchable"

grep -qx "Exec=maskora %f" "$root/usr/share/applications/$id.desktop" ||
    fail "the desktop entry does not pass the file to maskora"

# The desktop entry is found for BMP and PNG files. As a package's install does, the staged entries are
# indexed (update-desktop-database); then GIO is asked which applications open each type, with
# only the stage's programs and entries in view, and the system's MIME database for aliases.
# (GIO drops an entry whose program is not on PATH.)
update-desktop-database "$root/usr/share/applications" || fail "update-desktop-database"
mkdir -p "$stage/xdg/mime-only" "$stage/xdg/home"
ln -s /usr/share/mime "$stage/xdg/mime-only/mime"
for type in image/bmp image/x-bmp image/png; do
    apps=$(env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$stage/xdg/home" LANG=C.UTF-8 \
        XDG_DATA_HOME="$stage/xdg/home" XDG_CONFIG_HOME="$stage/xdg/home" \
        XDG_CONFIG_DIRS="$stage/xdg/home" XDG_DATA_DIRS="$root/usr/share:$stage/xdg/mime-only" \
        gio mime "$type" 2>&1)
    grep -qxF "$(printf '\t%s' "$id.desktop")" <<<"$apps" ||
        fail "the staged desktop entry is not offered for $type; gio mime says: $apps"
done
rm -f "$root/usr/share/applications/mimeinfo.cache"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 32 64 128; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
    read -r -a wh < <(od -An -tu1 -j16 -N8 "$png")
    w=$(((wh[0] << 24) | (wh[1] << 16) | (wh[2] << 8) | wh[3]))
    h=$(((wh[4] << 24) | (wh[5] << 16) | (wh[6] << 8) | wh[7]))
    [ "$w" -eq "$size" ] && [ "$h" -eq "$size" ] || fail "$png is ${w}x$h, not ${size}x$size"
done

for page in maskora maskora-cli; do
    file="$root/usr/share/man/man1/$page.1"
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l $page.1 warns: $warnings"
    MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^NAME" || fail "man -l $page.1 renders no NAME"
done

# Each manual page names every command and option its program's --help lists.
for program in src/cli/maskora-cli src/app/maskora; do
    page_name=$(basename "$program")
    page=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/$page_name.1" 2>/dev/null)
    for word in $("$build/$program" --help | grep -oE -- '(^  [a-z]+ |(^|[ ([|])--?[a-z][a-z-]*)' |
        sed 's/[ ([|]//g' | sort -u); do
        grep -qF -- "$word" <<<"$page" || fail "$page_name.1 does not mention $word"
    done
done

# The Debian package, built by CPack into the staging folder.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$stage/deb" >"$stage/cpack.log" 2>&1; then
    cat "$stage/cpack.log"
    fail "cpack -G DEB failed"
fi
deb=$(find "$stage/deb" -maxdepth 1 -name '*.deb' | head -n 1)
if [ -z "$deb" ]; then
    fail "no .deb was built"
else
    echo "built $(basename "$deb")"
    dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort \
        >"$stage/packaged"
    diff -u "$expected" "$stage/packaged" || fail "the .deb's files differ from the list above"
    [ "$(dpkg-deb -f "$deb" Package)" = maskora ] || fail "package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for lib in libc6 libqt6widgets6; do
        [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib (dpkg-shlibdeps did not run?)"
    done
fi

[ "$failed" -eq 0 ] && echo "package checks passed"
exit "$failed"
