# Sourced by the run and test commands: the Debian packages Maskora needs, in one place.
# Installs the missing ones when run as root; otherwise prints the apt-get line and fails.

MASKORA_PACKAGES=(
    # build
    cmake ninja-build g++ clang libclang-rt-14-dev pkgconf
    # formatting: the style file settles braces, which clang-format 15 and later know
    clang-format-16
    # libraries
    qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev
    # PNG pictures (libpng decodes them; the tests write theirs with zlib; the benchmark
    # measures libspng beside it)
    libpng-dev zlib1g-dev libspng-dev
    libx11-dev libxext-dev libxcb1-dev libxcb-shape0-dev libxcb-xfixes0-dev libxcb-xinerama0-dev
    # end-to-end tests and measurements
    xvfb xserver-xephyr xdotool x11-utils x11-apps imagemagick time fonts-dejavu-core
    # the desktops the end-to-end tests and the shape benchmark run on (xfwm4 reads its
    # settings from xfconfd on a session bus of its own)
    openbox picom xfwm4 xfconf dbus-daemon icewm fluxbox metacity
    # the Wayland desktop of the end-to-end tests (sway on its headless backend, swaybg for its
    # plain background, grim for screenshots), the tests' own Wayland clients (libwayland and
    # wayland-scanner, the xdg-shell protocol), and Qt's Wayland platform
    sway swaybg grim libwayland-dev libwayland-bin wayland-protocols qt6-wayland
    # weston, nested on an Xvfb through its X11 backend: the desktop where a picture beside the
    # dialog takes clicks
    weston
    # GNOME's compositor, nested on an Xvfb the same way (kwin_wayland, KDE's, is tested too
    # where it is installed: it alone would bring 131 packages and 176 MB)
    mutter
    # packaging and its checks
    dpkg-dev file desktop-file-utils appstream man-db groff-base libglib2.0-bin shared-mime-info
)

maskora_missing_packages() {
    local p missing=()
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    echo "${missing[@]}"
}

# sway refuses to run as root: when the tests run as root, the harness runs it as this account.
MASKORA_TEST_ACCOUNT=maskora-e2e

maskora_ensure_test_account() {
    [ "$(id -u)" -eq 0 ] || return 0
    id -u "$MASKORA_TEST_ACCOUNT" >/dev/null 2>&1 && return 0
    echo "Adding the system account $MASKORA_TEST_ACCOUNT for the tests' compositor"
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin "$MASKORA_TEST_ACCOUNT"
}

maskora_ensure_packages() {
    local missing
    maskora_ensure_test_account || return 1
    missing=$(maskora_missing_packages "${MASKORA_PACKAGES[@]}")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: $missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing >/dev/null
    else
        echo "Missing Debian packages. Run as root:"
        echo "  apt-get update && apt-get install -y $missing"
        return 1
    fi
}
