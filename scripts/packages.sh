# packages.sh - the Debian packages the build, the show and the tests need,
# and the npm packages the web page and the DOSBox-X tests run (package-lock.json
# pins them).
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

# node_modules/ as package-lock.json has it (the web page's emulator, which
# the DOSBox-X tests run too, and the browser test's driver): npm ci when it
# is missing or was installed from another lock (a copy of the lock it came
# from stays in it).  Node and npm come with the packages above.
loader_install_node_modules() {
    local top=$1
    cmp -s "$top/package-lock.json" "$top/node_modules/.installed-from-lock.json" && return 0
    echo "Installing the npm packages package-lock.json pins (npm ci)"
    (cd "$top" && npm ci --no-audit --no-fund) &&
        cp "$top/package-lock.json" "$top/node_modules/.installed-from-lock.json"
}
