// Gives every test of a node:test run a time limit of its own, so that a test that hangs
// fails with its name and the run goes on. Loaded before each test file (node --import,
// see scripts/test-pages.sh); DW_TEST_LIMIT_MS sets the limit (default 3 minutes). A test
// that names its own timeout keeps it. node's --test-timeout bounds only whole files.
import { createRequire, syncBuiltinESMExports } from "node:module";

const DEFAULT_LIMIT_MS = 180_000;
const limit = Number(process.env.DW_TEST_LIMIT_MS) || DEFAULT_LIMIT_MS;

const nodeTest = createRequire(import.meta.url)("node:test");
const unlimited = nodeTest.test;

function withLimit(options) {
  return { timeout: limit, ...options };
}

// test([name][, options][, fn]) as node:test takes it.
function test(...args) {
  const at = args.findIndex((a) => typeof a === "object" && a !== null);
  if (at >= 0) args[at] = withLimit(args[at]);
  else args.splice(typeof args[0] === "string" ? 1 : 0, 0, withLimit({}));
  return unlimited(...args);
}
Object.assign(test, unlimited);

nodeTest.test = test;
syncBuiltinESMExports();
