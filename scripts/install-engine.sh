#!/usr/bin/env bash
# Installs a sing-box binary as the client's tunnel engine, restricted to one group:
#
#   sudo ./scripts/install-engine.sh /path/to/sing-box [USER...]
#
# The engine needs CAP_NET_ADMIN to create the tunnel device. Rather than give that to
# every local user through a system-wide binary, the copy goes to
# /usr/local/lib/halcyrene/sing-box, owned root:halcyrene, mode 0750, with the
# capability: only members of the `halcyrene` group can run it. Each USER named is
# added to the group (they must log in again for it to take effect).
#
# Run it again after every engine update: replacing the file drops the capability.
set -euo pipefail

GROUP=halcyrene
DIR=/usr/local/lib/halcyrene
TARGET=$DIR/sing-box

die() { echo "install-engine: $*" >&2; exit 1; }

[ $# -ge 1 ] || die "usage: $0 /path/to/sing-box [USER...]"
SOURCE=$1
shift
[ "$(id -u)" -eq 0 ] || die "run as root (sudo $0 ...)"
[ -f "$SOURCE" ] && [ ! -L "$SOURCE" ] || die "$SOURCE is not a regular file"
command -v setcap >/dev/null || die "setcap is missing: apt-get install libcap2-bin"
# A typo must not hand the capability to a script or a text file. (The binary is not
# run here: that would run it as root.)
[ "$(head -c 4 "$SOURCE" | od -An -c | tr -d ' ')" = '177ELF' ] || die "$SOURCE is not an executable program"

for user in "$@"; do
  id "$user" >/dev/null 2>&1 || die "no such user: $user"
done

getent group "$GROUP" >/dev/null || groupadd --system "$GROUP"

install -d -o root -g root -m 0755 "$DIR"
# The client refuses an engine that anyone but root could replace, folders above included.
folder=$DIR
while [ "$folder" != / ]; do
  read -r owner mode <<<"$(stat -c '%u %a' "$folder")"
  [ "$owner" -eq 0 ] || die "$folder is not owned by root; the client would refuse the engine"
  [ $((8#$mode & 8#022)) -eq 0 ] || [ $((8#$mode & 8#1000)) -ne 0 ] ||
    die "$folder is writable by group or others; the client would refuse the engine (chmod go-w $folder)"
  folder=$(dirname "$folder")
done

# A fresh file renamed over the old one: a running engine keeps its own copy.
tmp=$(mktemp "$DIR/.sing-box.XXXXXX")
trap 'rm -f "$tmp"' EXIT
cp "$SOURCE" "$tmp"
chown root:"$GROUP" "$tmp"
chmod 0750 "$tmp"
setcap cap_net_admin+ep "$tmp"
mv -f "$tmp" "$TARGET"
trap - EXIT

for user in "$@"; do
  usermod -a -G "$GROUP" "$user"
  echo "Added $user to the $GROUP group; it takes effect at their next login."
done

echo "Installed $TARGET ($(getcap "$TARGET" | sed 's/^[^ ]* //'))."
