#!/usr/bin/env bash
# Snapshot processing and the shape parser against node's JSON.parse + JSON.stringify of the same
# 10,000-shape document. Needs a build configured with -DTAMSEL_BUILD_BENCH=ON.
set -euo pipefail
bench=${1:-build/bin/canvas_model_bench}
doc=$(mktemp --suffix=.json)
trap 'rm -f "$doc"' EXIT
"$bench" --write-document="$doc" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
node -e '
const fs = require("fs");
const text = fs.readFileSync(process.argv[1], "utf8");
const runs = [];
for (let i = 0; i < 25; i++) {
  const start = process.hrtime.bigint();
  const out = JSON.stringify(JSON.parse(text));
  runs.push(Number(process.hrtime.bigint() - start) / 1e6);
  if (out.length === 0) throw new Error("empty");
}
runs.sort((a, b) => a - b);
console.log(`node JSON.parse + JSON.stringify of ${(text.length / 1e6).toFixed(1)} MB: median ${runs[12].toFixed(1)} ms, best ${runs[0].toFixed(1)} ms`);
' "$doc"
