#!/usr/bin/env bash
# Runs a packaged mgxrename on a fresh folder of sample recordings and
# compares its console text and the folder afterwards with what they must be.
# Usage: check_package_run.sh <make_samples> <line end: lf|crlf> <command...>
set -euo pipefail
samples_tool=$1
line_end=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/samples"
"$samples_tool" "$work/samples"

expected_output='Tarvessa Game Records Renamer written by Orlentz

samples/Iskra_vs_Marrow.mgx->samples/rec_20241103_201512.mgx->samples/Kestrel_Marrow_vs_Tolan_Iskra.mgx
samples/rec_20241104_182230.mgx->samples/Quill_vs_Brannoc_vs_Sefa_vs_Odo.mgx
samples/rec_20241105_210004.mgx->samples/Kestrel_vs_Tolan.mgx
samples/rec_20241106_193317.mgx->samples/Kestrel_vs_Tolan(1).mgx
samples/rec_20241107_200145.mgx->samples/Vey_Ashgrove_Zarek_vs_Ruun_Pim_Lo#ra.mgx
samples/rec_20241108_170902.mgx->corrupt file('
expected_names='Iskra_vs_Marrow.mgx
Kestrel_Marrow_vs_Tolan_Iskra.mgx
Kestrel_vs_Tolan(1).mgx
Kestrel_vs_Tolan.mgx
Quill_vs_Brannoc_vs_Sefa_vs_Odo.mgx
Vey_Ashgrove_Zarek_vs_Ruun_Pim_Lo#ra.mgx
rec_20241108_170902.mgx'

(cd "$work" && "$@" 'samples/*' < /dev/null > "$work/output")
printf '%s' "$expected_output" > "$work/expected"
if [ "$line_end" = crlf ]; then
  sed -i 's/$/\r/' "$work/expected"
  # The last line has no line end of its own; sed gave it a CR.
  truncate -s -1 "$work/expected"
fi
if ! cmp -s "$work/expected" "$work/output"; then
  echo "the packaged tool printed, byte for byte:" >&2
  od -c "$work/output" | head -40 >&2
  exit 1
fi
names=$(cd "$work/samples" && LC_ALL=C ls -1)
if [ "$names" != "$expected_names" ]; then
  printf 'the sample folder afterwards holds:\n%s\n' "$names" >&2
  exit 1
fi
echo "the packaged tool renamed the sample recordings as expected"
