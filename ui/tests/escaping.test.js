// Every text from outside (application and catalog names, the handle, error texts,
// release notes, versions) reaches a view as text, never as markup.
//
// One row per channel: `render` puts the text where a view would show it and returns
// what the page then shows ({shown}, the text as the user reads it) and how many
// elements are under the view's root ({elements}). Each page view adds the channels it
// opens (a status field, a command reply, an event payload, an error text).
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { BARE_PAGE, reject, startHarness } from "../harness/harness.js";
import { CATALOG, CONFIG, GRACE, linkedCommands, startedUp, STATUS, unlinkedCommands, WALL, withMain } from "./fixtures.js";

const HOSTILE = [
  '<img src=x onerror="window.pwned=1">',
  '"><svg onload="window.pwned=2">',
  "'><b onclick='window.pwned=3'>bold</b>",
  "</p></div><script>window.pwned=4</script>",
  '<a href="javascript:window.pwned=5">link</a>',
  "&lt;already escaped&gt; &amp; & more",
  "Ｃｕｒｓｏｒ <i>β</i>\u2028next",
];

// The element a generic row renders into, apart from the popover's own "app", which the
// page redraws whenever an event or a reply arrives.
const PROBE_ROOT = `window.probeRoot = () => {
  let root = document.getElementById("probe-root");
  if (!root) {
    root = document.createElement("div");
    root.id = "probe-root";
    document.body.append(root);
  }
  return root;
};`;

// Clicks `button` and waits for the popover to be drawn anew with an error line (a redraw
// for another reason, a reply of the start-up's, may come first); returns the line's text
// after `prefix` and how many elements it holds.
async function errorLineAfter(session, button, prefix) {
  await startedUp(session);
  await session.page.evaluate(() => (document.querySelector(".popover").dataset.old = "yes"));
  await session.page.click(button);
  await session.page.locator(".popover:not([data-old]) .pairing-error").waitFor();
  return session.page.evaluate((p) => {
    const line = document.querySelector(".pairing-error");
    const text = line?.textContent ?? "";
    return { shown: text.startsWith(p) ? text.slice(p.length) : `(no prefix) ${text}`, elements: line?.querySelectorAll("*").length ?? -1 };
  }, prefix);
}

// Shows the settings pane `pane`, opening the panel first when needed; with `redraw` the
// pane is drawn anew from the page state.
async function showPane(session, pane, redraw = false) {
  if (!(await session.page.$(".settings-panel"))) {
    await startedUp(session);
    await session.page.click("#settingsBtn");
    await session.page.locator(".settings-panel").waitFor();
  }
  const other = pane === "about" ? "curfew" : "about";
  if (redraw || !(await session.page.$(`.settings-nav-item.is-active[data-pane="${pane}"]`))) {
    await session.page.click(`.settings-nav-item[data-pane="${other}"]`);
    await session.page.click(`.settings-nav-item[data-pane="${pane}"]`);
  }
  await session.answered();
}

// The text of the first element `selector` finds after `prefix`, and its element count.
function lineAfter(session, selector, prefix = "") {
  return session.page.evaluate(
    ([sel, p]) => {
      const line = document.querySelector(sel);
      const text = line?.textContent ?? "";
      return { shown: text.startsWith(p) ? text.slice(p.length) : `(no prefix) ${text}`, elements: line?.querySelectorAll("*").length ?? -1 };
    },
    [selector, prefix],
  );
}

// Waits until `selector` shows a text other than the one it showed before `action`.
async function afterChange(session, selector, action) {
  const before = await session.page.evaluate((sel) => document.querySelector(sel)?.textContent ?? null, selector);
  await action();
  await session.page.waitForFunction(([sel, b]) => {
    const el = document.querySelector(sel);
    return el && el.textContent !== b && el.textContent !== "";
  }, [selector, before]);
}

let graceFlip = 0;

// Redraws the popover's current view after `change(arg)` ran on its module (window.main).
async function redrawAfter(session, change, arg) {
  await startedUp(session);
  await session.answered();
  await withMain(session, change, arg);
  await session.answered();
  await withMain(session, () => window.main.renderMainWindow());
}

// A channel whose text is an app id shows the name made from it: `shown` is the text when
// the page shows exactly that name.
async function asNameOf(session, text, result) {
  const name = await withMain(session, (t) => window.main.catalogAppName(t, []), text);
  return { ...result, shown: result.shown === name ? text : result.shown };
}

// The text of `selector` between `before` and `after`, and its element count.
function textBetween(session, selector, before, after = "") {
  return session.page.evaluate(
    ([sel, b, a]) => {
      const el = document.querySelector(sel);
      const t = el?.textContent ?? "";
      const ok = t.startsWith(b) && t.endsWith(a) && t.length >= b.length + a.length;
      return { shown: ok ? t.slice(b.length, t.length - a.length) : `(unexpected) ${t}`, elements: el?.querySelectorAll("*").length ?? -1 };
    },
    [selector, before, after],
  );
}

// Runs `fn({url, text})` in the page; `url` is the coded address of page module `name`.
async function inPage(session, name, fn, text) {
  return session.page.evaluate(fn, { url: await session.assetUrl(name), text });
}

const CHANNELS = [
  {
    name: "escapeHtml inside element content",
    elements: 1,
    render: (s, text) =>
      inPage(s, "main.js", async ({ url, text: t }) => {
        const m = await import(url);
        const app = window.probeRoot();
        app.innerHTML = `<p id="probe">${m.escapeHtml(t)}</p>`;
        return { shown: document.getElementById("probe").textContent, elements: app.querySelectorAll("*").length };
      }, text),
  },
  ...['"', "'"].map((quote) => ({
    name: `escapeHtml inside an attribute quoted with ${quote}`,
    elements: 1,
    render: async (s, text) =>
      s.page.evaluate(
        async ({ url, text: t, q }) => {
          const m = await import(url);
          const app = window.probeRoot();
          app.innerHTML = `<p id=${q}probe${q} title=${q}${m.escapeHtml(t)}${q}>x</p>`;
          const p = document.getElementById("probe");
          // An attribute besides id and title counts as an injected element.
          return { shown: p.getAttribute("title"), elements: app.querySelectorAll("*").length + p.attributes.length - 2 };
        },
        { url: await s.assetUrl("main.js"), text, q: quote },
      ),
  })),
  {
    name: "a segmented choice's label",
    elements: 2,
    render: (s, text) =>
      inPage(s, "main.js", async ({ url, text: t }) => {
        const m = await import(url);
        const app = window.probeRoot();
        app.innerHTML = m.segmentedRadios("grace", [{ value: "60", label: t }], "60", false);
        return { shown: app.querySelector("label").textContent, elements: app.querySelectorAll("*").length };
      }, text),
  },
  {
    name: "a rejected command's error text",
    elements: 0,
    commands: (texts) => {
      const queue = [...texts];
      return { sign_out: () => reject(queue.shift()) };
    },
    render: (s) =>
      inPage(s, "base.js", async ({ url }) => {
        const m = await import(url);
        const error = await m.signOut().then(() => null, (e) => e);
        return { shown: error, elements: window.probeRoot().querySelectorAll("*").length };
      }),
  },
  {
    name: "a text inside an event payload",
    elements: 0,
    render: async (s, text) => {
      await inPage(s, "base.js", async ({ url }) => {
        const m = await import(url);
        if (!window.seen) {
          window.seen = [];
          await m.onStatusChanged((status) => window.seen.push(status.watched_app_in_grace));
        }
      });
      await s.emit("status-changed", { state: "grace", watched_app_in_grace: text });
      return s.page.evaluate(() => ({
        shown: window.seen.at(-1),
        elements: window.probeRoot().querySelectorAll("*").length,
      }));
    },
  },
  {
    name: "the sign-in view's error when a pairing cannot start",
    elements: 0,
    commands: (texts) => {
      const queue = [...texts];
      return unlinkedCommands({ start_pairing: () => reject(queue.shift()) });
    },
    render: (s) => errorLineAfter(s, "#signInBtn", "Couldn't start sign-in: "),
  },
  {
    name: "the sign-in view's error when the pairing page cannot open again",
    elements: 0,
    commands: (texts) => {
      const queue = [...texts];
      return unlinkedCommands({
        start_pairing: { pair_url: "https://duskwatch.example/pair?code=1" },
        open_pairing_url_again: () => reject(queue.shift()),
      });
    },
    render: async (s) => {
      if (!(await s.page.$("#openAgainBtn"))) {
        await startedUp(s);
        await s.page.click("#signInBtn");
        await s.page.locator("#openAgainBtn").waitFor();
      }
      return errorLineAfter(s, "#openAgainBtn", "Couldn't reopen sign-in page: ");
    },
  },
  {
    name: "the handle in the popover's header",
    elements: 1, // the name's own isolating element
    commands: () => linkedCommands(),
    render: async (s, text) => {
      s.commands.get_wall_settings = { ...WALL, handle: text };
      await redrawAfter(s, () => window.main.loadWallSettings());
      return textBetween(s, ".pv-subtitle", "@");
    },
  },
  {
    name: "an app's recorded name in the week card",
    elements: 0,
    commands: () => linkedCommands(),
    render: async (s, text) => {
      s.commands.get_local_usage_summary = {
        days: [{ local_date: "2025-03-03", active_seconds: 600, late_night_seconds: 0 }],
        top_apps: [{ app_id: "x.exe", category: "Other", active_seconds: 600, display_name: text }],
        total_active_seconds: 600,
      };
      await redrawAfter(s, () => window.dispatchEvent(new Event("focus")));
      return textBetween(s, ".week-app-name", "");
    },
  },
  {
    name: "an app's id in the week card when it has no recorded name",
    elements: 0,
    commands: () => linkedCommands(),
    render: async (s, text) => {
      s.commands.get_local_usage_summary = {
        days: [{ local_date: "2025-03-03", active_seconds: 600, late_night_seconds: 0 }],
        top_apps: [{ app_id: text, category: "Other", active_seconds: 600, display_name: null }],
        total_active_seconds: 600,
      };
      await redrawAfter(s, () => window.dispatchEvent(new Event("focus")));
      return asNameOf(s, text, await textBetween(s, ".week-app-name", ""));
    },
  },
  {
    name: "the app in front in the grace view",
    elements: 1, // the name's own isolating element
    commands: () => linkedCommands(),
    render: async (s, text) => {
      await startedUp(s);
      await s.emit("status-changed", { ...GRACE, watched_app_in_grace: text });
      const detected = await asNameOf(s, text, await textBetween(s, ".row .v.mono", "", " · foreground"));
      assert.deepEqual(detected, { shown: text, elements: 2 }, "the name and the words after it");
      return asNameOf(s, text, await textBetween(s, ".warnbar .wt", "", " is open — past your curfew."));
    },
  },
  {
    name: "the overridden app in the home view's status line",
    elements: 1, // the name's own isolating element
    commands: () => linkedCommands(),
    render: async (s, text) => {
      await startedUp(s);
      await s.emit("status-changed", { ...STATUS, state: "overridden", override_remaining_seconds: 1800, overridden_app: text });
      return textBetween(s, ".pv-card .small", "Override active · ", " clear for 30 more min");
    },
  },
  {
    name: "the curfew's start in the cutoff row and the pause panel",
    elements: 0,
    commands: () => linkedCommands(),
    render: async (s, text) => {
      s.commands.get_config = { ...CONFIG, downtime_start: text };
      await redrawAfter(s, () => window.main.loadConfig());
      const row = await textBetween(s, ".pv-body > .row .v", "", " → 6:00 AM");
      await s.page.click("#pauseBtn");
      const panel = await textBetween(s, "#pauseConfirmPanel .wd", "Detection won't run during tonight's curfew (", " – 6:00 AM). You have 4 of 4 pauses left this month.");
      await s.page.click("#cancelPauseBtn");
      assert.deepEqual(panel, row);
      return row;
    },
  },
  {
    name: "the curfew's end in the nabbed view's foot note",
    elements: 0,
    commands: () => linkedCommands({ get_status: { ...STATUS, state: "violation", streak: 0 } }),
    render: async (s, text) => {
      s.commands.get_config = { ...CONFIG, downtime_end: text };
      await redrawAfter(s, () => window.main.loadConfig());
      return textBetween(s, ".foot-note", "The wall forgives. It does not forget. See you at ", ".");
    },
  },
  {
    name: "an update's version in the home view's banner",
    elements: 1, // the version's own isolating element
    commands: () => linkedCommands(),
    render: async (s, text) => {
      await redrawAfter(s, (v) => (window.main.state.updateAvailable = { version: v, notes: "" }), text);
      return textBetween(s, "#updateBanner .small", "v", " is ready");
    },
  },
  {
    name: "a found update's version in the about pane",
    elements: 1, // the version's own isolating element
    commands: () => linkedCommands(),
    render: async (s, text) => {
      await showPane(s, "about");
      s.shell["updater.check"] = { rid: 1, currentVersion: "0.1.7", version: text, notes: null, pubDate: null };
      s.shell["updater.download"] = 2;
      await afterChange(s, ".about-status", () => s.page.click("#checkUpdatesBtn"));
      return textBetween(s, ".about-status.is-update", "v", " ready — restart to install");
    },
  },
  {
    name: "a failed update check in the about pane",
    elements: 0,
    commands: () => linkedCommands(),
    render: async (s, text) => {
      await showPane(s, "about");
      s.shell["updater.check"] = reject(text);
      await afterChange(s, ".about-status", () => s.page.click("#checkUpdatesBtn"));
      return lineAfter(s, ".about-status .pairing-error", "Update check failed: ");
    },
  },
  {
    name: "a watched app's name in the catalog",
    elements: 1,
    commands: (texts) => linkedCommands({ get_catalog: { version: 2, apps: texts.map((name, i) => ({ name, bundle_id: `app${i}.exe`, category: "Terminals" })) } }),
    render: async (s, text) => {
      await showPane(s, "apps");
      await s.page.locator(".app-row").first().waitFor({ state: "attached" });
      return s.page.evaluate((t) => {
        const row = [...document.querySelectorAll(".app-row")].find((r) => r.textContent === t);
        return { shown: row?.textContent ?? null, elements: row?.querySelectorAll("*").length ?? -1 };
      }, text);
    },
  },
  {
    name: "a catalog category's name",
    elements: 2, // the dot and the name's own isolating element
    commands: (texts) => linkedCommands({ get_catalog: { version: 2, apps: texts.map((category, i) => ({ name: `App ${i}`, bundle_id: `app${i}.exe`, category })) } }),
    render: async (s, text) => {
      await showPane(s, "apps");
      await s.page.locator(".app-category").first().waitFor();
      return s.page.evaluate((t) => {
        const group = [...document.querySelectorAll(".app-category")].find((d) => d.dataset.category === t);
        const name = group?.querySelector(".app-category-label > span");
        return { shown: name?.textContent ?? null, elements: name?.querySelectorAll("*").length ?? -1 };
      }, text);
    },
  },
  {
    name: "the handle in the account pane",
    elements: 1, // the name's own isolating element
    commands: () => linkedCommands(),
    render: async (s, text) => {
      s.commands.get_wall_settings = { ...WALL, handle: text };
      await showPane(s, "account");
      await s.page.evaluate(async (u) => (await import(u)).loadWallSettings(), await s.assetUrl("main.js"));
      await showPane(s, "account", true);
      const sub = await lineAfter(s, ".settings-pane-sub", "Signed in as @");
      assert.equal(sub.shown, `${text}.`);
      return lineAfter(s, ".account-avatar + .settings-row-text .settings-row-label", "@");
    },
  },
  {
    name: "a refused curfew save, drawn again with the pane",
    elements: 0,
    commands: () => linkedCommands(),
    render: async (s, text) => {
      s.commands.set_config = reject(text);
      await showPane(s, "curfew");
      graceFlip += 1;
      await afterChange(s, "#downtimeError", () => s.page.click(`label[for="grace-${graceFlip % 2 ? "60" : "120"}"]`));
      await showPane(s, "curfew", true);
      return lineAfter(s, "#downtimeError");
    },
  },
  {
    name: "a failed Sync Now",
    elements: 0,
    commands: () => linkedCommands({ get_catalog: CATALOG }),
    render: async (s, text) => {
      s.commands.sync_catalog_now = reject(text);
      await showPane(s, "apps");
      // Held, so that the line's 4 s on screen cannot run out before it is read.
      await s.pauseClock();
      await s.page.locator("#syncNowBtn:not([disabled])").waitFor();
      await s.page.click("#syncNowBtn");
      await s.page.waitForFunction(() => document.querySelector("#syncNowBtn .progress-stack").dataset.state === "error");
      return lineAfter(s, "#settingsPane > p.setting-note", "Sync failed — ");
    },
  },
  {
    name: "a failed sign-out",
    elements: 0,
    commands: () => linkedCommands(),
    render: async (s, text) => {
      s.commands.sign_out = reject(text);
      await showPane(s, "account");
      await s.page.evaluate(() => document.getElementById("disconnectHoldBtn").classList.add("old"));
      const b = await s.page.locator("#disconnectHoldBtn").boundingBox();
      await s.page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
      await s.page.mouse.down();
      await s.page.locator("#disconnectHoldBtn:not(.old)").waitFor();
      await s.page.mouse.up();
      return lineAfter(s, "#settingsPane .pairing-error", "Sign out failed: ");
    },
  },
  {
    name: "a failed launch-at-login change",
    elements: 0,
    commands: () => linkedCommands({ get_launch_at_login: false }),
    render: async (s, text) => {
      s.commands.set_launch_at_login = reject(text);
      await showPane(s, "general");
      await afterChange(s, "#launchAtLoginError", () => s.page.click("#launchAtLoginToggle"));
      return lineAfter(s, "#launchAtLoginError");
    },
  },
  {
    name: "a failed notification save",
    elements: 0,
    commands: () => linkedCommands({ get_notification_prefs: { quiet: false, cutoff: true, nabbed: true, milestones: true, account: true, permission_prompted: false, last_milestone_notified: 0 } }),
    render: async (s, text) => {
      s.commands.set_notification_prefs = reject(text);
      await showPane(s, "notifications");
      await afterChange(s, "#notificationError", () => s.page.click("#cutoffToggle"));
      return lineAfter(s, "#notificationError");
    },
  },
  {
    name: "the time a settings lock lasts until",
    elements: 0,
    commands: () => linkedCommands(),
    render: async (s, text) => {
      await showPane(s, "curfew");
      await s.emit("settings-sync-changed", { status: "locked", locked_until: text });
      const line = await s.page.evaluate(() => document.getElementById("settingsSyncStatus").textContent);
      const suffix = " — curfew is running on another device";
      return {
        shown: line.startsWith("Locked until ") && line.endsWith(suffix) ? line.slice(13, -suffix.length) : line,
        elements: await s.page.evaluate(() => document.getElementById("settingsSyncStatus").querySelectorAll("*").length),
      };
    },
  },
  // The charts: each draws the text where a chart shows it (axis, legend, tooltip, row)
  // and reads every place back; `elements` is compared with the same chart drawn for a
  // plain text. `draw` runs in the page with `window.dw` (base.js and `hoverIn`) and the
  // empty `window.slot`, and returns the texts it finds in those places.
  ...[
    {
      name: "a bar's label under the bar and in its tooltip",
      draw: (t) => {
        const { dw, slot } = window;
        dw.barChart(slot, [{ x: 1, y: 3, label: t }], { color: "--lamp", height: 56 });
        return [slot.querySelector('text[text-anchor="middle"]'), ...dw.hoverIn(slot, "rect[fill=transparent]", ".tt-label")].map(
          (el) => el.textContent,
        );
      },
    },
    {
      name: "a curve point's label in its tooltip",
      draw: (t) => {
        const { dw, slot } = window;
        dw.areaLineChart(slot, [{ x: 0, y: 1, label: t }, { x: 1, y: 2, label: t }], { color: "--lamp", height: 120 });
        return dw.hoverIn(slot, "rect[fill=transparent]", ".tt-label").map((el) => el.textContent);
      },
    },
    {
      name: "a category's label in the stacked legend and tooltip rows",
      draw: (t) => {
        const { dw, slot } = window;
        const segments = [
          { key: "a", value: 3600, color: "--c-ai", label: t },
          { key: "b", value: 3600, color: "--c-db", label: t },
        ];
        dw.stackedBarChart(slot, [{ x: "2025-03-03", label: t, segments }], { height: 200 });
        const legend = [...slot.querySelectorAll(":scope > div:not(.dw-tooltip) span span:last-child")];
        const [heading, ...rows] = dw.hoverIn(slot, "rect[fill=transparent]", ".tt-value, .tt-label");
        return [...legend, heading].map((el) => el.textContent).concat(rows.map((row) => row.textContent.replace(/: 1h$/, "")));
      },
    },
    {
      name: "an app's name, initial and category in the app rows",
      draw: (t) => {
        const { dw, slot } = window;
        dw.appBars(slot, [{ name: t, category: t, initial: t, seconds: 60, share: 1, sparkline: [1, 2] }], {
          formatValue: dw.formatSeconds,
          categories: dw.CATEGORIES,
        });
        const row = slot.firstChild.firstChild;
        return [row.querySelector(".app-chip"), ...row.children[1].children].map((el) => el.textContent);
      },
    },
    {
      name: "a night's late app and label in the night log, the cutoff bars and the calendar",
      draw: (t) => {
        const { dw, slot } = window;
        const night = { date: "2025-03-01", label: t, weekdayLabel: t, status: "fall", pastCutoffSeconds: 60, lateAppName: t };
        const strip = (el) => ({ textContent: el.textContent.replace(/^Fall · 1m in /, "") });
        const text = (el) => el.textContent;
        const [log, cut, cal] = ["nightLog", "pastCutoffChart", "nightCalendar"].map((chart) => {
          const own = document.createElement("div");
          slot.append(own);
          dw[chart](own, [night], {});
          return own;
        });
        const rows = ":scope > div:nth-child(3) > div";
        return [
          log.querySelector(`${rows} > div:first-child`),
          strip(log.querySelector(`${rows} > div:last-child`)),
          ...dw.hoverIn(log, rows, ".tt-value"),
          ...dw.hoverIn(log, rows, ".tt-label").map(strip),
          ...dw.hoverIn(cut, "rect[fill=transparent]", ".tt-label"),
          ...dw.hoverIn(cut, "rect[fill=transparent]", ".tt-value").map(strip),
          cut.querySelector('text[text-anchor="middle"]'),
          ...dw.hoverIn(cal, "rect[fill=transparent]", ".tt-value"),
          ...dw.hoverIn(cal, "rect[fill=transparent]", ".tt-label").map(strip),
        ].map(text);
      },
    },
  ].map(({ name, draw }) => ({
    name,
    page: BARE_PAGE,
    render: async (s, text) => {
      await inPage(s, "base.js", async ({ url }) => {
        if (!window.dw) {
          window.dw = { ...(await import(url)) };
          // Moves the pointer onto `target` and returns the tooltip parts it then shows.
          window.dw.hoverIn = (root, target, parts) => {
            root.querySelector(target).dispatchEvent(new PointerEvent("pointermove", { clientX: 5, clientY: 5, bubbles: true }));
            const tip = root.querySelector(".dw-tooltip");
            return [...tip.querySelectorAll(parts)];
          };
        }
        const app = document.getElementById("app");
        window.slot = document.createElement("div");
        window.slot.style.width = "600px";
        app.replaceChildren(window.slot);
      });
      const texts = await s.page.evaluate(draw, text);
      const elements = await s.page.evaluate(() => document.getElementById("app").querySelectorAll("*").length);
      return { shown: texts.length > 0 && texts.every((x) => x === text) ? text : texts, elements };
    },
  })),
  {
    name: "an app's name on the reports page's Overview, Apps, Nights and Tonight tabs",
    page: "reports.html",
    commands: () => ({
      get_status: { state: "grace", watched_app_in_grace: "x.exe", grace_total_seconds: 180, grace_remaining_seconds: 60 },
      get_reports_data: () => reportsWithAppName(reportsText),
    }),
    render: async (s, text) => {
      reportsText = text;
      await s.page.reload();
      const shownOn = async (tab, selector) => {
        if (tab) await s.page.getByRole("tab", { name: tab, exact: true }).click();
        return s.page.locator(`.reports-body ${selector}`).allTextContents();
      };
      const names = "> div > div > div:nth-child(2) > div:first-child";
      await s.page.locator(".view-overview").waitFor();
      const parts = [
        ...(await shownOn(null, `#ov-apps ${names}`)),
        ...(await shownOn(null, "#ov-ribbon > div:nth-child(2) > div > div:last-child")).map((t) => t.replace(/^Fall · 1m in /, "")),
        ...(await shownOn("Apps", `#ap-list ${names}`)),
        ...(await shownOn("Nights", "#nt-ribbon > div:nth-child(3) > div > div:last-child")).map((t) =>
          t.replace(/^Fall · 1m in /, ""),
        ),
        ...(await shownOn("Tonight", ".card.text-center > p.body")),
      ];
      const elements = await s.page.evaluate(() => document.getElementById("app").querySelectorAll("*").length);
      return { shown: parts.length === 5 && parts.every((x) => x === text) ? text : parts, elements };
    },
  },
];

// The reports data that the reports channel loads: one app and one fall, named `name`.
let reportsText = "";
function reportsWithAppName(name) {
  return {
    today: "2025-03-03",
    now_local_hour: 23,
    now_local_minute: 0,
    downtime_start: "21:00",
    downtime_end: "06:00",
    streak_current_days: 0,
    streak_longest_days: 3,
    usage_hours: [{ local_date: "2025-03-03", local_hour: 22, app_id: "x.exe", category: "Terminals", active_seconds: 600 }],
    nights: [
      { date: "2025-03-02", status: "fall", streak_at_night: 0, late_app: "x.exe", late_app_name: name, past_cutoff_seconds: 30, closed_within_grace: false },
    ],
    app_names: { "x.exe": name },
  };
}

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

for (const channel of CHANNELS) {
  test(`outside text stays text: ${channel.name}`, async () => {
    const session = await harness.openPage({
      page: channel.page ?? "index.html",
      commands: channel.commands ? channel.commands(HOSTILE) : {},
      initScript: PROBE_ROOT,
    });
    try {
      const expected = channel.elements ?? (await channel.render(session, "Plain text")).elements;
      for (const text of HOSTILE) {
        const { shown, elements } = await channel.render(session, text);
        assert.deepEqual(shown, text, `${channel.name}: shown literally`);
        assert.equal(elements, expected, `${channel.name}: no element injected by ${JSON.stringify(text)}`);
      }
      assert.equal(await session.page.evaluate(() => window.pwned ?? null), null);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
}
