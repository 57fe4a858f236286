// Names from outside in the popover's lines of text (the overridden app, the handle, the
// app in front, a week card's app, a catalog entry): a long name without spaces stays
// inside its box and the words after it stay in sight; a name holding direction marks
// turns none of the text around it.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startHarness } from "../harness/harness.js";
import { fitted, GRACE, linkedCommands, settle, startedUp, STATUS, WALL } from "./fixtures.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const LONG = "AVeryLongApplicationNameWithoutSpaces".repeat(135);
const OVERRIDE = "\u202Eoverride";

// Where `word` stands, outside any name, in the first element `selector` finds: whether
// its first and last letters show there (hit by the pointer, inside the window) and
// whether its letters run left to right.
function wordShown(session, selector, word) {
  return session.page.evaluate(
    ([sel, w]) => {
      const root = document.querySelector(sel);
      if (!root) return { found: false };
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.data.indexOf(w);
        if (at < 0 || node.parentElement.closest(".name")) continue;
        const rect = (i) => {
          const range = document.createRange();
          range.setStart(node, at + i);
          range.setEnd(node, at + i + 1);
          return range.getBoundingClientRect();
        };
        const seen = (r) => {
          const x = r.left + r.width / 2;
          const y = r.top + r.height / 2;
          const hit = x >= 0 && y >= 0 && x <= innerWidth && y <= innerHeight ? document.elementFromPoint(x, y) : null;
          return hit !== null && root.contains(hit);
        };
        const [first, second, last] = [rect(0), rect(1), rect(w.length - 1)];
        return { found: true, shown: seen(first) && seen(last), leftToRight: first.left < second.left };
      }
      return { found: false };
    },
    [selector, word],
  );
}

// How far the first element `selector` finds reaches past the window and past its box.
function overflow(session, selector) {
  return session.page.evaluate((sel) => {
    const el = document.querySelector(sel);
    const box = el.parentElement.getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return { pastWindow: Math.max(0, Math.round(r.right - innerWidth)), pastBox: Math.max(0, Math.round(r.right - box.right)) };
  }, selector);
}

const CASES = [
  {
    name: "the status line of an override",
    status: (app) => ({ ...STATUS, state: "overridden", override_remaining_seconds: 600, overridden_app: app }),
    line: ".pv-card .small",
    words: ["Override", "clear", "more", "min"],
  },
  {
    name: "the grace warning's title",
    status: (app) => ({ ...GRACE, watched_app_in_grace: app }),
    line: ".warnbar .wt",
    words: ["open", "past", "curfew"],
  },
  {
    name: "the Detected row",
    status: (app) => ({ ...GRACE, watched_app_in_grace: app }),
    line: ".row .v.detected",
    words: ["foreground"],
  },
];

test("a long name without spaces is cut inside its line; the words after it stay in sight", { timeout: 120_000 }, async () => {
  for (const colorScheme of ["light", "dark"]) {
    for (const c of CASES) {
      const session = await harness.openPage({
        colorScheme,
        commands: linkedCommands({ get_status: c.status(LONG), get_wall_settings: { ...WALL, handle: LONG } }),
      });
      try {
        await startedUp(session);
        await fitted(session);
        for (const word of c.words) {
          assert.deepEqual(await wordShown(session, c.line, word), { found: true, shown: true, leftToRight: true }, `${c.name}: ${word}`);
        }
        assert.deepEqual(await overflow(session, `${c.line} .name`), { pastWindow: 0, pastBox: 0 }, c.name);
        const name = await session.page.evaluate((sel) => {
          const el = document.querySelector(`${sel} .name`);
          return { long: el.textContent.length > 1000, cut: el.scrollWidth > el.clientWidth, ellipsis: getComputedStyle(el).textOverflow };
        }, c.line);
        assert.deepEqual(name, { long: true, cut: true, ellipsis: "ellipsis" }, c.name);
        if (c.line === ".pv-card .small") {
          // The header's handle: one line, cut, inside the header.
          assert.deepEqual(await overflow(session, ".pv-subtitle"), { pastWindow: 0, pastBox: 0 });
          assert.equal(await session.page.evaluate(() => document.querySelector(".pv-subtitle").textContent), `@${LONG}`);
          await settle(session);
          await session.screenshot(`names-long-home-${colorScheme}`);
        } else if (c.line === ".row .v.detected") {
          await settle(session);
          await session.screenshot(`names-long-grace-${colorScheme}`);
        }
      } finally {
        await session.close();
      }
    }
  }
});

test("a name holding direction marks turns none of the text around it", { timeout: 120_000 }, async () => {
  for (const c of CASES) {
    for (const app of [OVERRIDE, "\u202Bشيفرة\u202C", "code\u2069\u202Eexe"]) {
      const session = await harness.openPage({ commands: linkedCommands({ get_status: c.status(app) }) });
      try {
        await startedUp(session);
        for (const word of c.words) {
          const shown = await wordShown(session, c.line, word);
          assert.deepEqual(shown, { found: true, shown: true, leftToRight: true }, `${c.name}, ${JSON.stringify(app)}: ${word}`);
        }
      } finally {
        await session.close();
      }
    }
  }
});

test("the handle, a week card's app and a catalog entry are isolated names too", { timeout: 60_000 }, async () => {
  const session = await harness.openPage({
    commands: linkedCommands({
      get_wall_settings: { ...WALL, handle: OVERRIDE },
      get_local_usage_summary: {
        days: [{ local_date: "2025-03-03", active_seconds: 600, late_night_seconds: 0 }],
        top_apps: [{ app_id: "x.exe", category: "Other", active_seconds: 600, display_name: LONG }],
        total_active_seconds: 600,
      },
      get_catalog: { version: 2, apps: [{ name: LONG, bundle_id: "x.exe", category: OVERRIDE }] },
    }),
  });
  try {
    await startedUp(session);
    const isolated = await session.page.evaluate(() =>
      [".pv-subtitle bdi", ".week-app-name"].map((s) => {
        const el = document.querySelector(s);
        return [s, el?.tagName, el && getComputedStyle(el).unicodeBidi];
      }),
    );
    assert.deepEqual(isolated, [
      [".pv-subtitle bdi", "BDI", "isolate"],
      [".week-app-name", "BDI", "isolate"],
    ]);
    assert.deepEqual(await overflow(session, ".week-app-name"), { pastWindow: 0, pastBox: 0 });
    await session.page.click("#settingsBtn");
    await session.page.click('.settings-nav-item[data-pane="apps"]');
    await session.page.locator(".app-category").first().waitFor();
    await session.page.click(".app-category summary");
    const rows = await session.page.evaluate(() => {
      const row = document.querySelector(".app-row");
      const label = document.querySelector(".app-category-label");
      const name = row.querySelector(".name");
      return {
        tags: [name.tagName, label.querySelector(".name").tagName],
        inside: name.getBoundingClientRect().right <= row.getBoundingClientRect().right,
        countShown: label.querySelector(".app-category-count").getBoundingClientRect().right <= label.getBoundingClientRect().right,
      };
    });
    assert.deepEqual(rows, { tags: ["BDI", "BDI"], inside: true, countShown: true });
  } finally {
    await session.close();
  }
});
