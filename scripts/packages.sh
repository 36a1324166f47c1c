# packages.sh - the Debian packages the build, the show and the tests need,
# and the npm packages the DOSBox-X tests run (package-lock.json pins them).
# Sourced by the two set-up commands and by CI.
LOADER_PACKAGES=(
    g++ cmake make ninja-build pkg-config binutils python3
    googletest libgtest-dev
    libadplug-dev libunicorn-dev libpng-dev libimagequant-dev libfreetype-dev libstb-dev zlib1g-dev
    libvips-dev libgdk-pixbuf-2.0-dev
    fonts-dejavu-core fonts-urw-base35 console-data console-setup-linux
    dosbox xvfb xdotool
    libsmf-dev
    ffmpeg libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
    clang libclang-rt-dev
)

# Installs what is missing.  As root it runs apt-get; otherwise it prints the
# one line to run and fails.
loader_install_packages() {
    local missing=()
    local p
    for p in "${LOADER_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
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

# Node and npm, for the npm packages: Debian's nodejs and npm when either
# command is missing (a Node from elsewhere, with its own npm, will do).
loader_install_node() {
    command -v node >/dev/null && command -v npm >/dev/null && return 0
    local LOADER_PACKAGES=(nodejs npm)
    loader_install_packages
}

# node_modules/ as package-lock.json has it: npm ci when it is missing or was
# installed from another lock (a copy of the lock it came from stays in it).
loader_install_node_modules() {
    local top=$1
    cmp -s "$top/package-lock.json" "$top/node_modules/.installed-from-lock.json" && return 0
    loader_install_node
    echo "Installing the npm packages package-lock.json pins (npm ci)"
    (cd "$top" && npm ci --no-audit --no-fund) &&
        cp "$top/package-lock.json" "$top/node_modules/.installed-from-lock.json"
}
