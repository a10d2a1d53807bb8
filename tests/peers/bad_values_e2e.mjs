// Values a trader cannot mean, stopped at the door of a running `corvane-runtime serve`
// (the fake R|Protocol server as its Rithmic login, no scripted feed). Each part lives in
// its own file, bad_values_<part>_part.mjs, whose default export runs it:
// The `oversize` part (bad_values_oversize_part.mjs): ids and texts of 1 MiB over every
// tool input, and scripts that fail with errors of 30 MB, leave the store small.
// Usage: node bad_values_e2e.mjs <corvane-runtime> <fake-rithmic> <part>
const [runtimeBin, fakeBin, part] = process.argv.slice(2);
if (!/^[a-z_]+$/.test(part ?? '')) throw new Error(`name a part: node bad_values_e2e.mjs <runtime> <fake> <part>`);
const { default: run } = await import(`./bad_values_${part}_part.mjs`);
await run(runtimeBin, fakeBin);
