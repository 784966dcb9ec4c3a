#!/usr/bin/env node
// Node's built-in URL parser over the same inputs as url_bench: prints nanoseconds per URL for
// every urltestdata.json input (with its base) and for the corpus made by url_corpus.py.
'use strict';
const fs = require('node:fs');

function loadConformance(path) {
  return JSON.parse(fs.readFileSync(path, 'utf8'))
    .filter((c) => typeof c === 'object')
    .map((c) => ({ text: c.input, base: c.base === null ? undefined : c.base }));
}

// Same line format as url_bench.cpp reads: "\n", "\t" and "\\" escaped.
function loadCorpus(path) {
  const lines = fs.readFileSync(path, 'utf8').split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines.map((line) => ({
    text: line.replace(/\\(.)/g, (_, e) => (e === 'n' ? '\n' : e === 't' ? '\t' : e)),
    base: undefined,
  }));
}

function parseAll(inputs) {
  let sink = 0;
  for (const i of inputs) {
    const u = URL.parse(i.text, i.base);
    if (u !== null) sink += u.href.length;
  }
  return sink;
}

// Repeats whole passes until at least minMs have gone by, after a warm-up pass for the JIT.
function measure(name, inputs, minMs = 2000) {
  for (let w = 0; w < 3; ++w) parseAll(inputs);
  let passes = 0;
  let sink = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < BigInt(minMs) * 1000000n) {
    sink += parseAll(inputs);
    ++passes;
    elapsed = process.hrtime.bigint() - start;
  }
  const ns = Number(elapsed) / (passes * inputs.length);
  console.log(`${name} ns_per_url=${ns.toFixed(1)} urls=${inputs.length} passes=${passes} (${sink})`);
}

if (process.argv.length !== 4) {
  console.error('usage: url_bench_node.js URLTESTDATA_JSON CORPUS_TXT');
  process.exit(2);
}
measure('url_parse/urltestdata', loadConformance(process.argv[2]));
measure('url_parse/corpus', loadCorpus(process.argv[3]));
