# Shared set-up for the scripts: install what is missing from Debian's packages, then configure
# and build into build/. Sourced, not run.

QUVO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Packages to build and run the program (libxcb1-dev: the test harness's X client, which times the
# window's answers; libfontconfig-dev: the window starts font configuration early; libmosquitto-dev,
# qt6-httpserver-dev and qt6-websockets-dev: the recorder's --mqtt and --http).
QUVO_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev qt6-svg-dev fonts-wqy-microhei fonts-liberation libfontconfig-dev libxcb1-dev libmosquitto-dev qt6-httpserver-dev qt6-websockets-dev)
# And to run every test: GoogleTest, poppler-utils (a run's report read back from its PDF), and
# for the end-to-end suite an X server, a window manager, input and screenshot tools; unshare,
# mount and ip give the docs check a /tmp and a network of its own, and the outlets' stop test a
# resolver of its own.
# The network tests' real parts: a broker and its clients, promtool, a headless browser, openssl
# for a TLS broker's certificate, and Jinja2 to render Home Assistant's templates as it does.
# And for the benchmarks (scripts/bench): Google Benchmark, an X server, and the X DAMAGE extension's
# client library, with which bench/window_start sees a window's first frame.
QUVO_BENCH_PACKAGES=(libbenchmark-dev xvfb xauth libxcb-damage0-dev iproute2)
QUVO_TEST_PACKAGES=(python3 poppler-utils python3-jinja2 libgtest-dev libgmock-dev xvfb xauth openbox xdotool x11-utils x11-apps util-linux mount iproute2 mosquitto mosquitto-clients prometheus chromium openssl)

quvo_missing_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    echo "${missing[@]}"
}

quvo_install_packages() {
    local missing
    missing=$(quvo_missing_packages "$@")
    [ -z "$missing" ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "Missing packages: $missing. Install them as root (apt-get install $missing)." >&2
            return 1
        fi
    fi
    echo "Installing: $missing"
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

quvo_build() {
    local build_type="${QUVO_BUILD_TYPE:-RelWithDebInfo}"
    cmake -S "$QUVO_ROOT" -B "$QUVO_ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
        -DQUVO_WERROR=ON "$@" >/dev/null
    cmake --build "$QUVO_ROOT/build"
}
