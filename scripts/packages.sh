# packages.sh - the Debian packages the build, the show and the tests need.
# Sourced by the two set-up commands and by CI.
LOADER_PACKAGES=(
    g++ cmake make ninja-build pkg-config binutils python3
    googletest libgtest-dev
    libadplug-dev libunicorn-dev libpng-dev libimagequant-dev libfreetype-dev libstb-dev zlib1g-dev
    libvips-dev libgdk-pixbuf-2.0-dev librsvg2-dev libcairo2-dev time
    fonts-dejavu-core fonts-urw-base35 console-data console-setup-linux
    dosbox xvfb xdotool
    ffmpeg libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
    clang libclang-rt-dev
    chromium
)
# Commands whose Debian package is wanted only when no other install has
# them (a Node.js of another source brings its own npm).
LOADER_COMMANDS=(node:nodejs npm:npm)

# Installs what is missing.  As root it runs apt-get; otherwise it prints the
# one line to run and fails.
loader_install_packages() {
    local missing=()
    local p
    for p in "${LOADER_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    for p in "${LOADER_COMMANDS[@]}"; do
        command -v "${p%%:*}" >/dev/null || missing+=("${p#*:}")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# The npm packages package-lock.json pins (the web page's emulator, the
# browser test's driver) into node_modules at the top of the tree, when it
# is missing or older than the lock file.
loader_install_npm_packages() {
    local top=$1
    if [ -f "$top/node_modules/.package-lock.json" ] &&
        [ ! "$top/package-lock.json" -nt "$top/node_modules/.package-lock.json" ]; then
        return 0
    fi
    echo "Installing the npm packages of package-lock.json"
    (cd "$top" && npm ci --no-audit --no-fund)
}
