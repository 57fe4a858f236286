// The browser the harness starts: its --disable-features switches reach Chromium as one
// list (Chromium reads only the last switch), so that Playwright's stay off beside the
// harness's, and a test's window holds the page under test alone.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { startHarness } from "../harness/harness.js";

const WRAPPER = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../harness/chromium.sh");

test("the wrapper joins every --disable-features list and passes the rest in order", () => {
  const dir = mkdtempSync(path.join(tmpdir(), "dw-chromium-"));
  try {
    const fake = path.join(dir, "chromium");
    writeFileSync(fake, '#!/bin/sh\nfor a; do printf "%s\\n" "$a"; done\n', { mode: 0o755 });
    const run = (...args) =>
      execFileSync(WRAPPER, args, { env: { ...process.env, DW_CHROMIUM: fake }, encoding: "utf8" }).split("\n").slice(0, -1);
    for (const [args, want] of [
      [[], []],
      [["--headless", "a b"], ["--headless", "a b"]],
      [["--disable-features=A,B", "--x", "--disable-features=C"], ["--disable-features=A,B,C", "--x"]],
      [["--enable-features=E", "--disable-features=D", "--user-data-dir=/t m p"], ["--disable-features=D", "--enable-features=E", "--user-data-dir=/t m p"]],
    ]) {
      assert.deepEqual(run(...args), want, JSON.stringify(args));
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a page's window loads nothing beside the page", async () => {
  const harness = await startHarness();
  try {
    const session = await harness.openPage();
    try {
      const cdp = await harness.browser.newBrowserCDPSession();
      const { targetInfos } = await cdp.send("Target.getTargets");
      await cdp.detach();
      assert.deepEqual(
        targetInfos.map((t) => `${t.type} ${new URL(t.url).pathname}`),
        ["page /index.html"],
      );
    } finally {
      await session.close();
    }
  } finally {
    await harness.close();
  }
});
