#!/usr/bin/env bash
# A clone of the repository holds everything its build and tests read: every
# test data file and sample is tracked (so a clone has it), and no tracked
# file points outside the repository.
#   self_contained_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing to clone, skipped"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git clone -q --no-local "$source_dir" "$scratch/clone"
# What the clone lacks is what the work tree holds untracked (or committed
# nowhere): compare the data folders file by file.
failed=0
for folder in tests/data samples; do
  [[ -d "$scratch/clone/$folder" ]] || { echo "missing in a clone: $folder"; failed=1; continue; }
  while IFS= read -r -d '' file; do
    relative=${file#"$source_dir"/}
    if [[ ! -f "$scratch/clone/$relative" ]]; then
      echo "not in a clone (untracked or ignored): $relative"
      failed=1
    fi
  done < <(find "$source_dir/$folder" -type f -print0)
done
# A path that leaves the repository for what lies beside it: "../NAME" for an
# entry NAME of the folder the repository sits in, or an absolute path to
# something in that folder. Both are read from this machine as the test
# runs: no machine's layout is written here.
repository=$(cd "$source_dir" && pwd)
parent=$(dirname "$repository")
pointers=()
while IFS= read -r -d '' entry; do
  [[ "$entry" != "$repository" ]] && pointers+=("../${entry##*/}")
done < <(find "$parent" -mindepth 1 -maxdepth 1 -print0)
if [[ "$parent" != / ]]; then
  while IFS= read -r path; do
    [[ -e "$path" && "$path" != "$repository" && "$path" != "$repository"/* ]] && pointers+=("$path")
  done < <(git -C "$scratch/clone" grep -hoIP "\\Q$parent/\\E[^\\s\"'\`)]+" -- . | sort -u)
fi
for pointer in "${pointers[@]}"; do
  if matches=$(git -C "$scratch/clone" grep -nIwF -e "$pointer" -- .); then
    echo "a path outside the repository ($pointer):"
    echo "$matches"
    failed=1
  fi
done
for needed in tests/data/bmpsuite/g tests/data/bmpsuite/b tests/data/bmpsuite/q tests/data/bmpsuite/x samples/astronaut.bmp; do
  [[ -e "$scratch/clone/$needed" ]] || { echo "missing in a clone: $needed"; failed=1; }
done
exit "$failed"
