#!/usr/bin/env bash
# Every interface text in the sources has its English translation: the
# catalogue, brought up to date with the sources in a scratch copy, has no
# unfinished entry. A text added without a translation fails here; run
# scripts/update-translations and translate it.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source_dir/translations/quorvel_en.ts" "$scratch/"
/usr/lib/qt6/bin/lupdate -silent -tr-function-alias translate+=Translate -locations none \
  -source-language ja -target-language en "$source_dir/src" -ts "$scratch/quorvel_en.ts"
unfinished=$(python3 - "$scratch/quorvel_en.ts" <<'PY'
import sys, xml.etree.ElementTree as ET
for context in ET.parse(sys.argv[1]).getroot().iter("context"):
    for message in context.iter("message"):
        translation = message.find("translation")
        kind = translation.get("type")
        texts = [form.text for form in translation.iter("numerusform")] or [translation.text]
        if kind == "unfinished" or (kind is None and not all((text or "").strip() for text in texts)):
            print(f'{context.findtext("name")}: {message.findtext("source")!r}')
PY
)
if [[ -n "$unfinished" ]]; then
  echo "Texts without an English translation:"
  echo "$unfinished"
  exit 1
fi
echo "every text translated"
