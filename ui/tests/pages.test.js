// Both pages as the program serves them: they load from the file table with the
// content-security policy in force, fetch nothing from outside but the web-font sheet,
// and the policy stops what injected markup could otherwise do.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startHarness, WEB_FONT_SHEET_HOST } from "../harness/harness.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

for (const [page, label] of [
  ["index.html", "main"],
  ["reports.html", "reports"],
]) {
  test(`${page} loads its five files under the policy, in window "${label}"`, async () => {
    const session = await harness.openPage({ page });
    try {
      const loaded = await session.page.evaluate(() => ({
        label: window.__duskwatch.label,
        scripts: [...document.querySelectorAll("script[type=module]")].length,
        sheets: [...document.styleSheets].filter((s) => s.href).map((s) => new URL(s.href).pathname),
      }));
      assert.equal(loaded.label, label);
      assert.equal(loaded.scripts, 1);
      const stem = label === "main" ? "main" : "reports";
      assert.match(loaded.sheets[0], /^\/assets\/base-[\w-]{8}\.css$/);
      assert.match(loaded.sheets[1], new RegExp(`^/assets/${stem}-[\\w-]{8}\\.css$`));
      for (const name of ["base.js", `${stem}.js`, "base.css", `${stem}.css`]) {
        const url = await session.assetUrl(name);
        assert.ok(url, name);
        assert.ok(session.served.includes(new URL(url).pathname), `${name} loaded`);
      }
      assert.deepEqual(session.errors, []);
      assert.deepEqual(session.policyViolations(), []);
      // The only outside request is the web-font sheet, which the harness answers empty.
      assert.ok(session.requests.length >= 1);
      for (const url of session.requests) assert.equal(new URL(url).hostname, WEB_FONT_SHEET_HOST, url);
      assert.match(session.requests[0], /\/css2\?family=Geist:wght@400;500;600;700&family=Geist\+Mono:wght@400;500;600;700&display=swap$/);
      await session.screenshot(`page-${label}`);
    } finally {
      await session.close();
    }
  });
}

test("every page response carries the policy", async () => {
  const session = await harness.openPage();
  try {
    const urls = [
      `${harness.origin}/index.html`,
      `${harness.origin}/reports.html`,
      await session.assetUrl("base.js"),
      await session.assetUrl("main.css"),
      `${harness.origin}/`,
      `${harness.origin}/assets/base.js`,
    ];
    for (const url of urls) {
      const response = await session.context.request.get(url);
      assert.match(response.headers()["content-security-policy"] ?? "", /^default-src 'none'; script-src 'self';/, url);
    }
  } finally {
    await session.close();
  }
});

// Each case runs in the page (its scripts may use DOM calls; markup set through innerHTML
// is what an unescaped text would become) and tells what got through.
const POLICY_CASES = [
  {
    name: "an inline event handler in injected markup does not run",
    run: async () => {
      document.getElementById("app").innerHTML = '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onload="window.pwned=1" onerror="window.pwned=2">';
      await new Promise((r) => setTimeout(r, 0));
      return window.pwned ?? "blocked";
    },
    expect: "blocked",
  },
  {
    name: "an injected inline script does not run",
    run: async () => {
      const s = document.createElement("script");
      s.textContent = "window.pwned = 3";
      document.body.append(s);
      return window.pwned ?? "blocked";
    },
    expect: "blocked",
  },
  {
    name: "a javascript: link does not run",
    run: async () => {
      const a = document.createElement("a");
      a.href = "javascript:window.pwned=4";
      document.body.append(a);
      a.click();
      return window.pwned ?? "blocked";
    },
    expect: "blocked",
  },
  {
    name: "a string is not evaluated as script",
    run: async () => {
      setTimeout("window.pwned = 5", 0);
      await new Promise((r) => setTimeout(r, 0)); // runs after the string timer's turn
      return window.pwned ?? "blocked";
    },
    expect: "blocked",
  },
  {
    name: "a script from another origin is not loaded",
    run: async () => {
      const s = document.createElement("script");
      s.src = "https://cdn.duskwatch.example/x.js";
      const outcome = new Promise((r) => {
        s.onload = () => r("loaded");
        s.onerror = () => r("blocked");
      });
      document.body.append(s);
      return outcome;
    },
    expect: "blocked",
  },
  {
    name: "the page cannot connect anywhere, its own origin included",
    run: async () => {
      try {
        await fetch("/index.html");
        return "fetched";
      } catch (e) {
        return e.name;
      }
    },
    expect: "TypeError",
  },
  {
    name: "a picture from another origin is not loaded; a data: picture is",
    run: async () => {
      const load = (src) =>
        new Promise((r) => {
          const img = new Image();
          img.onload = () => r("loaded");
          img.onerror = () => r("blocked");
          img.src = src;
        });
      return [await load("https://img.duskwatch.example/a.png"), await load("data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==")];
    },
    expect: ["blocked", "loaded"],
  },
  {
    name: "a style attribute applies; an injected style element does not",
    run: async () => {
      const app = document.getElementById("app");
      app.innerHTML = '<p id="attr" style="color: rgb(1, 2, 3)">a</p><style>#attr { background-color: rgb(4, 5, 6) }</style>';
      const p = document.getElementById("attr");
      const cs = getComputedStyle(p);
      return [cs.color, cs.backgroundColor];
    },
    expect: ["rgb(1, 2, 3)", "rgba(0, 0, 0, 0)"],
  },
  {
    name: "no frame, no object",
    run: async () => {
      const f = document.createElement("iframe");
      f.src = `${location.origin}/reports.html`;
      const loaded = new Promise((r) => (f.onload = () => r(f.contentDocument?.title ?? "blocked")));
      document.body.append(f);
      return loaded;
    },
    expect: "blocked",
  },
];

test("the policy stops what injected markup and scripts could do", async () => {
  // Real timers: a string timer must run as the page's own task to meet the policy.
  const session = await harness.openPage({ clock: false });
  try {
    for (const c of POLICY_CASES) {
      const before = session.policyViolations().length;
      const outcome = await session.page.evaluate(c.run);
      assert.deepEqual(outcome, c.expect, c.name);
      assert.ok(session.policyViolations().length > before, `${c.name}: the refusal is reported`);
    }
    const outside = session.requests.filter((u) => new URL(u).hostname !== WEB_FONT_SHEET_HOST);
    assert.deepEqual(outside, [], "nothing left the page");
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("the page clock is the test's: it starts where the test says and timers follow it", async () => {
  const session = await harness.openPage({ clock: { time: "2025-06-30T20:59:00Z" } });
  try {
    await session.clock.pauseAt(new Date("2025-06-30T21:00:00Z"));
    assert.equal(await session.page.evaluate(() => new Date().toISOString()), "2025-06-30T21:00:00.000Z");
    await session.page.evaluate(() => {
      window.fired = [];
      setTimeout(() => window.fired.push("6h"), 21_600_000);
      setInterval(() => window.fired.push("tick"), 60_000);
    });
    await session.clock.runFor(120_000);
    assert.deepEqual(await session.page.evaluate(() => window.fired), ["tick", "tick"]);
    await session.clock.fastForward(21_600_000);
    assert.ok((await session.page.evaluate(() => window.fired)).includes("6h"));
  } finally {
    await session.close();
  }
});
