#!/usr/bin/env bash
# Installs (or with --uninstall removes) the desktop entry and icon of Talvenor
# for the current user, and makes it the handler of talvenor:// links.
#   scripts/install-desktop-entry.sh [--program PATH] [--uninstall]
# PATH defaults to build-release/bin/Talvenor in this tree. Never run by the
# build or the tests' default run: it changes the user's desktop settings.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
program="$here/build-release/bin/Talvenor"
uninstall=0
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program="${2:?--program needs a path}"; shift 2 ;;
    --uninstall) uninstall=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

data="${XDG_DATA_HOME:-$HOME/.local/share}"
config="${XDG_CONFIG_HOME:-$HOME/.config}"
entry="$data/applications/talvenor.desktop"
icon="$data/icons/hicolor/scalable/apps/talvenor.svg"
scheme="x-scheme-handler/talvenor"

refresh() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$data/applications" || true
  fi
}

if [ "$uninstall" -eq 1 ]; then
  rm -f "$entry" "$icon"
  # Only our own association goes; other handlers stay as they are.
  for list in "$config/mimeapps.list" "$data/applications/mimeapps.list"; do
    if [ -f "$list" ]; then
      sed -i "\\|^$scheme=talvenor.desktop;\\?\$|d" "$list"
    fi
  done
  refresh
  exit 0
fi

program="$(realpath -e "$program")" || { echo "no program at $program" >&2; exit 1; }
[ -x "$program" ] || { echo "$program is not executable" >&2; exit 1; }
# The path goes into Exec quoted; characters that would need the entry's own
# escaping are refused rather than guessed at.
case "$program" in
  *[\"\`\$\\%]* | *$'\n'*) echo "unsupported characters in $program" >&2; exit 1 ;;
esac

mkdir -p "$(dirname "$entry")" "$(dirname "$icon")"
sed "s|@PROGRAM@|\"$program\"|" "$here/packaging/talvenor.desktop.in" > "$entry.tmp"
mv "$entry.tmp" "$entry"
install -m 0644 "$here/packaging/talvenor.svg" "$icon"
xdg-mime default talvenor.desktop "$scheme"
refresh
echo "installed $entry"
