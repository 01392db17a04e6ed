#!/usr/bin/env bash
# Fails when the build or the app uses a Debian package that install-deps.sh would not bring onto a
# fresh machine. CI runs where packages were once installed by hand, so only this check sees the gap.
#  - Build side: every file CMake found (CMakeCache.txt) must belong to a package that the install
#    list names or pulls in, unless install-deps-optional.txt says the build does not need it.
#  - Run side: every QML module the project imports must come from a package the list names, and
#    the modules those load in turn from packages it names or pulls in.
# Usage: check-install-deps.sh BUILD_DIR [INSTALL_SCRIPT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [INSTALL_SCRIPT]}" && pwd)
script=${2:-$root/scripts/install-deps.sh}
cache=$build/CMakeCache.txt
[[ -f $cache ]] || { echo "no $cache: configure first"; exit 2; }

declare -A named pulled optional owners
# Without --list, running the script would install packages instead of printing them.
grep -q -- '--list' "$script" || { echo "$script has no --list"; exit 2; }
mapfile -t named_list < <(bash "$script" --list)
((${#named_list[@]})) || { echo "$script --list printed no packages"; exit 2; }
for p in "${named_list[@]}"; do named[$p]=1; done
# apt-get install brings the list and its Depends/Pre-Depends (<...> lines are virtual names).
for p in $(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
             --no-replaces --no-enhances "${named_list[@]}" | grep -v '^[ <]'); do pulled[${p%:any}]=1; done
# Essential and required packages are on every Debian system; nothing declares a dependency on them.
for p in $(dpkg-query -W -f='${Package} ${Essential} ${Priority}\n' |
           awk '$2 == "yes" || $3 == "required" { print $1 }'); do pulled[$p]=1; done
while read -r p _; do [[ -n $p ]] && optional[$p]=1; done \
  < <(sed 's/#.*//' "$root/scripts/install-deps-optional.txt")

# Build side: what CMake found, as "ENTRY PATH". Install destinations are not finds.
finds=()
while IFS= read -r line; do
  key=${line%%:*}; path=${line#*=}
  [[ $key == CMAKE_INSTALL_* || $path == "$build"/* || $path == "$root"/* ]] && continue
  # A package folder is whichever package ships the config file inside it, not the shared folder.
  if [[ $key == *_DIR ]]; then
    name=${key%_DIR}
    for f in "$path/${name}Config.cmake" "$path/${name,,}-config.cmake"; do
      [[ -f $f ]] && { path=$f; break; }
    done
  fi
  finds+=("$key $path")
done < <(grep -E '^[A-Za-z0-9_]+:(FILEPATH|PATH)=/' "$cache")

# Run side: QML imports in the project's files, then the qmldir imports and depends they lead to.
qml_root=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_QML 2>/dev/null ||
           echo /usr/lib/x86_64-linux-gnu/qt6/qml)
declare -A own seen
while IFS= read -r d; do   # the project's own modules
  own[$(awk '$1 == "module" { print $2 }' "$d")]=$d
done < <(find "$build" -name qmldir -not -path '*/CMakeFiles/*')
mapfile -t queue < <(find "$root/src" "$root/tests" -name '*.qml' \
  -exec sed -nE 's/^import ([A-Za-z][A-Za-z0-9_.]*).*/direct \1/p' {} + | sort -u)
qml=()
while ((${#queue[@]})); do
  how=${queue[0]%% *}; uri=${queue[0]#* }; queue=("${queue[@]:1}")
  [[ -n ${seen[$uri]:-} ]] && continue   # direct imports are queued first, so they keep that rule
  seen[$uri]=1
  if [[ -n ${own[$uri]:-} ]]; then dir=${own[$uri]}; else
    dir=$qml_root/${uri//.//}/qmldir
    qml+=("$how $uri $dir")
  fi
  [[ -f $dir ]] || continue
  # "optional import" names styles Qt tries only if present; main.cpp picks Basic, the default one.
  mapfile -t -O ${#queue[@]} queue \
    < <(sed -nE 's/^(default )?(import|depends) ([A-Za-z0-9_.]+).*/loaded \3/p' "$dir")
done

# One dpkg query for every path, the links it goes through, its target, and the /usr-merged spelling
# of each (dpkg knows /lib/x86_64-linux-gnu/libz.so.1, CMake finds /usr/lib/...). Few forks: it adds up.
declare -A chains
paths=()
for f in "${finds[@]}"; do paths+=("${f#* }"); done
for q in "${qml[@]}"; do paths+=("${q##* }"); done
mapfile -t targets < <(readlink -m "${paths[@]}")
for i in "${!paths[@]}"; do
  p=${paths[i]} c=${paths[i]} n=0
  while [[ -L $p ]] && ((n++ < 10)); do   # alternatives: /usr/bin/c++ -> /etc/alternatives/c++ -> ...
    t=$(readlink "$p"); [[ $t == /* ]] || t=${p%/*}/$t; p=$t c+=" $t"
  done
  chains[${paths[i]}]="$c ${targets[i]}"
done
queries=()
for c in "${chains[@]}"; do
  for p in $c; do
    if [[ $p == /usr/* ]]; then queries+=("$p" "${p#/usr}"); else queries+=("$p" "/usr$p"); fi
  done
done
while IFS= read -r line; do
  [[ $line == diversion* ]] && continue
  o=""
  for w in ${line%%: /*}; do o+=" ${w%%[:,]*}"; done   # "a:amd64, b: /path" -> "a b"
  owners[/${line#*: /}]=${o# }
done < <(printf '%s\n' "${queries[@]}" | sort -u | xargs -d '\n' dpkg -S 2>/dev/null || true)
for p in "${!owners[@]}"; do   # index the /usr-merged spelling too
  [[ $p == /usr/* ]] && alias=${p#/usr} || alias=/usr$p
  [[ -n ${owners[$alias]:-} ]] || owners[$alias]=${owners[$p]}
done

# The packages a path needs: for each link on its way, one of the packages that own it.
problems=()
for p in "${named_list[@]}"; do   # apt-cache skips a misspelt name that apt-get install would refuse
  [[ -n ${pulled[$p]:-} ]] || problems+=("$p: named in the list, unknown to apt")
done
check() { # WHAT PATH RULE: RULE is "named" (the list must name it) or "pulled" (named or pulled in)
  local what=$1 path=$2 rule=$3 p o x ok any=0
  for p in ${chains[$path]}; do
    o=${owners[$p]:-}
    [[ -n $o ]] || continue   # alternatives links, folders of the /usr merge
    any=1 ok=0
    for x in $o; do
      [[ -n ${named[$x]:-} || ( $rule == pulled && -n ${pulled[$x]:-} ) || -n ${optional[$x]:-} ]] && ok=1
    done
    ((ok)) || problems+=("${o// /, }: $what needs $p")
  done
  ((any)) || problems+=("(no package): $what needs $path")
}
for f in "${finds[@]}"; do check "CMake's ${f%% *}" "${f#* }" pulled; done
for q in "${qml[@]}"; do
  read -r how uri dir <<<"$q"
  if [[ ! -f $dir ]]; then problems+=("(not installed): QML import $uri needs $dir"); continue; fi
  if [[ $how == direct ]]; then check "QML import $uri" "$dir" named
  else check "QML module $uri (loaded by an import)" "$dir" pulled; fi
done

if ((${#problems[@]})); then
  echo "$script does not install what these need (add the package, or list it in"
  echo "scripts/install-deps-optional.txt with the reason when the build does not need it):"
  printf '  %s\n' "${problems[@]}" | sort -u
  exit 1
fi
echo "install-deps: ${#finds[@]} CMake finds and ${#qml[@]} QML modules are all installed by $script"
