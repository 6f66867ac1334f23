# Shell functions (POSIX sh) that scripts/install.sh sources and that the
# Debian package's maintainer scripts carry inside them: what the installer
# checks before it changes any owner or mode, and how it then changes them.
#
# An installer run as root changes owners and modes inside the install folder.
# Whoever could write there, or in a folder above it, could have planted a
# symbolic link (or a hard link) to a file of the system, and a chown or chmod
# would then land on that file. So nothing is changed unless the folder, every
# folder above it and everything below it are trustworthy:
#   - no entry of the folder, the folder itself included, is a symbolic link;
#   - no regular file below it has a second hard link;
#   - when run as root: the folder and every folder above it belong to root,
#     and none of those above it can be written by others than root, unless
#     only an entry's owner may rename it there (the sticky bit, as on /tmp).
# The owners and modes are then set one entry at a time, never following a
# link (chown -h) and never recursively.

# corvan_fiducia_rifiuta MESSAGE: prints why the install is refused.
corvan_fiducia_rifiuta() {
  echo "refused: $1; nothing was changed" >&2
  return 1
}

# corvan_fiducia_cartella FOLDER: 0 when FOLDER may be installed into; else a
# message on standard error and 1. FOLDER need not exist yet.
corvan_fiducia_cartella() {
  _cf_cartella="$1"
  _cf_root=0
  [ "$(id -u)" -eq 0 ] && _cf_root=1
  if [ -L "$_cf_cartella" ]; then
    corvan_fiducia_rifiuta "$_cf_cartella is a symbolic link"
    return 1
  fi
  if [ -e "$_cf_cartella" ] && [ ! -d "$_cf_cartella" ]; then
    corvan_fiducia_rifiuta "$_cf_cartella is not a folder"
    return 1
  fi
  # The folder and those above it, up to /.
  _cf_su="$_cf_cartella"
  while :; do
    if [ -e "$_cf_su" ] || [ -L "$_cf_su" ]; then
      if [ -L "$_cf_su" ]; then
        corvan_fiducia_rifiuta "$_cf_su is a symbolic link"
        return 1
      fi
      if [ $_cf_root -eq 1 ]; then
        _cf_stato="$(stat -c '%u %a' "$_cf_su")"
        _cf_proprietario="${_cf_stato%% *}"
        _cf_modo="${_cf_stato##* }"
        if [ "$_cf_proprietario" != 0 ]; then
          corvan_fiducia_rifiuta "$_cf_su is not owned by root"
          return 1
        fi
        # Group or others may write: only with the sticky bit (1xxx), and
        # never in the install folder itself.
        _cf_scrivibile=$(( (0$_cf_modo & 022) != 0 ))
        _cf_sticky=$(( (0$_cf_modo & 01000) != 0 ))
        if [ $_cf_scrivibile -eq 1 ] && { [ $_cf_sticky -eq 0 ] || [ "$_cf_su" = "$_cf_cartella" ]; }; then
          corvan_fiducia_rifiuta "$_cf_su can be written by others than root"
          return 1
        fi
      fi
    fi
    [ "$_cf_su" = / ] && break
    _cf_su="$(dirname "$_cf_su")"
  done
  if [ -d "$_cf_cartella" ]; then
    _cf_link="$(find "$_cf_cartella" -type l -print -quit)"
    if [ -n "$_cf_link" ]; then
      corvan_fiducia_rifiuta "$_cf_link is a symbolic link"
      return 1
    fi
    _cf_link="$(find "$_cf_cartella" -type f -links +1 -print -quit)"
    if [ -n "$_cf_link" ]; then
      corvan_fiducia_rifiuta "$_cf_link has another hard link"
      return 1
    fi
  fi
  return 0
}

# corvan_fiducia_imposta OWNER:GROUP MODE ENTRY: sets the owner (when run as
# root) and the mode of one entry that is not a link; refuses a link.
corvan_fiducia_imposta() {
  if [ -L "$3" ]; then
    corvan_fiducia_rifiuta "$3 is a symbolic link"
    return 1
  fi
  if [ "$(id -u)" -eq 0 ]; then
    chown -h "$1" "$3" || return 1
  fi
  chmod "$2" "$3"
}
