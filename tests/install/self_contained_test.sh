#!/usr/bin/env bash
# A clone of the repository holds everything its build and tests read: every
# test data file and sample is tracked (so a clone has it), and no tracked
# file points outside the repository for data.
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
# A data path that leaves the repository: the folder beside it, or an
# absolute path to a machine's own files.
outside='\.\./shared|/shared/testdata|/work/'
if matches=$(git -C "$scratch/clone" grep -nE "$outside" -- . ':(exclude)tests/install/self_contained_test.sh'); then
  echo "paths outside the repository:"
  echo "$matches"
  failed=1
fi
for needed in tests/data/bmpsuite/g tests/data/bmpsuite/b tests/data/bmpsuite/q tests/data/bmpsuite/x samples/astronaut.bmp; do
  [[ -e "$scratch/clone/$needed" ]] || { echo "missing in a clone: $needed"; failed=1; }
done
exit "$failed"
