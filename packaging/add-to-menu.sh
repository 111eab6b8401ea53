#!/bin/sh
# Puts the QUVO meter monitor into the desktop's application menu, for the folder this script is in.
#
#   ./add-to-menu.sh                      writes quvo-meter.desktop here and a copy into the menu
#   ./add-to-menu.sh --remove             takes the menu copy away again
#   ./add-to-menu.sh --print-entry DIR    prints the entry for a program in DIR (the install step uses it)
#   ./add-to-menu.sh --print-history-entry DIR   the same for quvo-history, from quvo-history.desktop.in
#
# A desktop entry must name the program by its absolute path, so it is written for the place the
# folder is in now: run this again after moving the folder.
set -eu

menu_dir="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
menu_file="$menu_dir/quvo-meter.desktop"
history_menu_file="$menu_dir/quvo-history.desktop"
template="$(dirname "$0")/quvo-history.desktop.in"
mime_dir="${XDG_DATA_HOME:-$HOME/.local/share}/mime"
mime_file="$mime_dir/packages/quvo-day-log.xml"

# Exec: an argument holding a reserved character goes in double quotes, inside which " ` $ and \
# take a backslash; a "%" is doubled. Then, as for every value, each backslash is doubled.
exec_value() {
    quoted=$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g')
    case "$1" in
        *[[:space:]\'\"\\\>\<~\|\&\;\$\*\?\#\(\)\`]*) quoted="\"$quoted\"" ;;
    esac
    printf '%s' "$quoted" | sed -e 's/%/%%/g' -e 's/\\/\\\\/g'
}
string_value() { printf '%s' "$1" | sed -e 's/\\/\\\\/g'; }

# Desktops that keep a cache of the menu learn of the change; the others look by themselves.
refresh_menu() {
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q "$menu_dir" || true
    fi
}

# The day's files as a type of their own (QUVO*.csv, and the header's start), which the history
# viewer's entry names: it opens them, not every CSV file.
refresh_mime() {
    if command -v update-mime-database >/dev/null 2>&1 && [ -d "$mime_dir" ]; then
        update-mime-database "$mime_dir" >/dev/null 2>&1 || true
    fi
}

print_entry() {
    cat <<ENTRY
[Desktop Entry]
Type=Application
Version=1.4
Name=QUVO Meter
GenericName=DC Power Meter Monitor
Comment=Show, chart and record the readings of a QUVO_TA / QUVO_TB power meter on a serial port
Exec=$(exec_value "$1/quvo-meter")
Path=$(string_value "$1")
Icon=$(string_value "$1/quvo-meter.png")
Terminal=false
Categories=Science;Electronics;
Keywords=serial;meter;voltage;current;power;energy;logger;
StartupNotify=true
StartupWMClass=quvo-meter
ENTRY
}

# The history viewer's entry: its template with the program, folder and icon of DIR filled in.
print_history_entry() {
    while IFS= read -r line; do
        case "$line" in
            Exec=*) printf 'Exec=%s %%F\n' "$(exec_value "$1/quvo-history")" ;;
            Path=*) printf 'Path=%s\n' "$(string_value "$1")" ;;
            Icon=*) printf 'Icon=%s\n' "$(string_value "$1/quvo-meter.png")" ;;
            *) printf '%s\n' "$line" ;;
        esac
    done <"$template"
}

case "${1:-}" in
    --print-history-entry)
        [ $# -eq 2 ] || { echo "usage: $0 --print-history-entry FOLDER" >&2; exit 2; }
        print_history_entry "$2"
        exit 0
        ;;
    --print-entry)
        [ $# -eq 2 ] || { echo "usage: $0 --print-entry FOLDER" >&2; exit 2; }
        print_entry "$2"
        exit 0
        ;;
    --remove)
        rm -f "$menu_file" "$history_menu_file" "$mime_file"
        refresh_menu
        refresh_mime
        echo "Removed $menu_file $history_menu_file"
        exit 0
        ;;
    "") ;;
    *)
        echo "usage: $0 [--remove | --print-entry FOLDER | --print-history-entry FOLDER]" >&2
        exit 2
        ;;
esac

here=$(cd "$(dirname "$0")" && pwd -P)
case "$here" in
    *"
"*) echo "The folder's name holds a line break; a desktop entry cannot name it." >&2; exit 1 ;;
esac
if [ ! -x "$here/quvo-meter" ]; then
    echo "No program at $here/quvo-meter: run this script from the installed folder." >&2
    exit 1
fi

if print_entry "$here" >"$here/quvo-meter.desktop.tmp" 2>/dev/null \
    && chmod 755 "$here/quvo-meter.desktop.tmp" && mv -f "$here/quvo-meter.desktop.tmp" "$here/quvo-meter.desktop"; then
    echo "Wrote $here/quvo-meter.desktop"
else
    rm -f "$here/quvo-meter.desktop.tmp" 2>/dev/null || true
    echo "Could not write $here/quvo-meter.desktop (is the folder writable?); the menu entry follows anyway." >&2
fi

mkdir -p "$menu_dir"
print_entry "$here" >"$menu_file"
refresh_menu
echo "Added QUVO Meter to the application menu ($menu_file)"

# The history viewer, where it was installed beside the program.
if [ -x "$here/quvo-history" ] && [ -r "$template" ]; then
    if print_history_entry "$here" >"$here/quvo-history.desktop.tmp" 2>/dev/null \
        && chmod 755 "$here/quvo-history.desktop.tmp" \
        && mv -f "$here/quvo-history.desktop.tmp" "$here/quvo-history.desktop"; then
        echo "Wrote $here/quvo-history.desktop"
    else
        rm -f "$here/quvo-history.desktop.tmp" 2>/dev/null || true
    fi
    print_history_entry "$here" >"$history_menu_file"
    if [ -r "$here/quvo-day-log.xml" ]; then
        mkdir -p "$mime_dir/packages"
        cp "$here/quvo-day-log.xml" "$mime_file"
        refresh_mime
    fi
    refresh_menu
    echo "Added QUVO meter history to the application menu ($history_menu_file)"
fi
