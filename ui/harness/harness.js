// The browser harness: the real pages in Debian's Chromium, driven by playwright-core.
//
// dw-page-server (ui/harness, C++) serves the build's own file table with the program's
// response headers and routes every bridge call through the real permission table. Each
// page gets the same bridge shim the program's shell injects, over a stand-in for the
// shell's script message handler; program commands are answered from the test's
// fixtures (or by the server's command backend), shell operations are recorded, events
// are pushed into the page, the web-font hosts are answered with empty files and every
// other outside request is refused, and the page clock is Playwright's.
//
// See ui/README.md for how to write a test.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const BUILD_DIR = path.resolve(UI_DIR, "..", process.env.DW_BUILD_DIR ?? "build/dev");
const PAGE_SERVER = process.env.DW_PAGE_SERVER ?? path.join(BUILD_DIR, "ui/harness/dw-page-server");
const SHELL_PAGE_SERVER = process.env.DW_SHELL_PAGE_SERVER ?? path.join(BUILD_DIR, "tests/ui/dw-shell-page-server");
// Chromium (DW_CHROMIUM, else /usr/bin/chromium) through a wrapper that joins the
// --disable-features lists: Playwright's and the harness's.
const CHROMIUM = path.join(UI_DIR, "harness/chromium.sh");
export const SCREENSHOT_DIR = process.env.DW_SCREENSHOT_DIR ?? path.join(BUILD_DIR, "ui-screenshots");

// Chromium must not reach out on its own: this machine has no network.
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // Each new browser context opens a window, which would load the address bar's popup
  // pages (a hundred scripts) beside the page under test: half a second of every test.
  "--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup",
];

export const WEB_FONT_SHEET_HOST = "fonts.googleapis.com";
export const WEB_FONT_FILE_HOST = "fonts.gstatic.com";

// An init script that keeps count of the charts' theme handlers on the window and of the
// resize observers that watch: `window.watchCounts()` gives {handlers, observers}.
export const CHART_WATCH_COUNTER = `{
  const handlers = new Set();
  const observers = new Set();
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  EventTarget.prototype.addEventListener = function (type, fn, o) {
    if (this === window && type === "dw:themechange") handlers.add(fn);
    return add.call(this, type, fn, o);
  };
  EventTarget.prototype.removeEventListener = function (type, fn, o) {
    if (this === window && type === "dw:themechange") handlers.delete(fn);
    return remove.call(this, type, fn, o);
  };
  window.ResizeObserver = class extends ResizeObserver {
    observe(target, o) {
      observers.add(this);
      return super.observe(target, o);
    }
    disconnect() {
      observers.delete(this);
      return super.disconnect();
    }
  };
  window.watchCounts = () => ({ handlers: handlers.size, observers: observers.size });
}`;

// The instant the page clock starts at unless a test says otherwise (a Monday, 12:00 UTC).
export const BARE_PAGE = "_harness/bare.html";

export const DEFAULT_CLOCK_TIME = "2025-03-03T12:00:00Z";

const PAGES = {
  "index.html": { label: "main", viewport: { width: 320, height: 480 } },
  "reports.html": { label: "reports", viewport: { width: 1100, height: 720 } },
  // Harness only: reports.html as served, without its page script and sheet, so a test
  // can draw parts of base.js on an empty page under the program's headers.
  [BARE_PAGE]: { label: "reports", viewport: { width: 1100, height: 720 } },
};

const SHIM = readFileSync(path.join(UI_DIR, "bridge/shim.js"), "utf8").trimEnd();

// A stand-in for the program shell's script message handler "duskwatch": a post goes to
// the harness and resolves with the reply text.
const MESSAGE_HANDLER = `(() => {
  const post = window.__dwHarnessPost;
  const duskwatch = Object.freeze({ postMessage: (message) => post(message) });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze({ duskwatch }) }),
  });
})();`;

// How long waitFor() waits for a call before it fails the test.
const WAIT_TIMEOUT_MS = 15_000;

// What the harness's settled() sends through the bridge; answered at once, never recorded.
const SETTLE_COMMAND = "__harness_settle";

// A command fixture that fails with `text` (the program's error text).
export class Rejection {
  constructor(text) {
    this.text = text;
  }
}

export function reject(text) {
  return new Rejection(text);
}

async function answerFrom(fixture, args) {
  try {
    const value = typeof fixture === "function" ? await fixture(args) : fixture;
    if (value instanceof Rejection) return { ok: false, error: value.text };
    return { ok: true, value: value === undefined ? null : value };
  } catch (e) {
    return { ok: false, error: String(e?.message ?? e) };
  }
}

// Without a seed the fixtures answer the commands; with one, the program's own command
// handler does, over the data the seed describes (see tests/ui/tools/dw_shell_page_server.cpp).
function startPageServer(seed) {
  const [program, args] = seed === undefined ? [PAGE_SERVER, []] : [SHELL_PAGE_SERVER, ["--seed", JSON.stringify(seed)]];
  const name = path.basename(program);
  return new Promise((resolve, rejectStart) => {
    const child = spawn(program, args, { stdio: ["pipe", "pipe", "inherit"] });
    child.once("error", (e) =>
      rejectStart(new Error(`cannot start ${program} (build the target ${name} first): ${e.message}`)),
    );
    child.once("exit", (code) => rejectStart(new Error(`${name} exited with ${code} before listening`)));
    createInterface({ input: child.stdout }).once("line", (line) => {
      resolve({ origin: line.trim(), stop: () => child.stdin.end(), child });
    });
  });
}

// One Chromium and one page server for a test file; each openPage() gets a fresh
// browser context (own storage, clock and routes). options.seed: the program's own
// command handler answers, over events.db written from the seed.
export async function startHarness(options = {}) {
  const server = await startPageServer(options.seed);
  let browser;
  try {
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  } catch (e) {
    server.stop();
    throw e;
  }
  return new Harness(server, browser);
}

export class Harness {
  constructor(server, browser) {
    this.server = server;
    this.browser = browser;
    this.origin = server.origin;
  }

  // options:
  //   page          "index.html" (window "main", default) or "reports.html" ("reports")
  //   label         the window label the page runs under (default: the page's)
  //   commands      {name: value | reject(text) | (args) => value}, the program's replies
  //   shell         {operation: value | reject(text) | (args) => value}, e.g. "updater.check"
  //   clock         {time} where the page clock starts, or false for the real clock
  //   viewport, colorScheme ("light" | "dark"), reducedMotion ("reduce" | "no-preference"),
  //   userAgent, permissions (e.g. ["clipboard-read", "clipboard-write"]), locale
  //                 (e.g. "en-US": the time fields' parts and their order)
  //   initScript    a script text run in the page before the bridge and the page's scripts
  //   withoutPageScript  true answers the page's own script (main.js or reports.js) with
  //                 an empty module: the bridge and base.js alone, for tests of the bridge
  //   followWindowSize  false keeps the viewport when the page resizes its window; by
  //                 default "window.set_size" resizes the viewport, as the shell would
  async openPage(options = {}) {
    const page = options.page ?? "index.html";
    const known = PAGES[page];
    if (!known) throw new Error(`no page ${page}`);
    const context = await this.browser.newContext({
      viewport: options.viewport ?? known.viewport,
      colorScheme: options.colorScheme ?? "light",
      reducedMotion: options.reducedMotion ?? "no-preference",
      userAgent: options.userAgent,
      locale: options.locale,
      permissions: options.permissions,
      serviceWorkers: "block",
    });
    const session = new PageSession(this, context, options.label ?? known.label, options);
    try {
      await session.prepare();
      await session.page.goto(`${this.origin}/${page}`, { waitUntil: "load" });
    } catch (e) {
      await context.close();
      throw e;
    }
    return session;
  }

  async close() {
    await this.browser.close();
    this.server.stop();
  }
}

export class PageSession {
  constructor(harness, context, label, options) {
    this.harness = harness;
    this.context = context;
    this.label = label;
    this.commands = { ...(options.commands ?? {}) };
    this.shell = { ...(options.shell ?? {}) };
    this.clockOptions = options.clock;
    this.initScript = options.initScript;
    this.withoutPageScript = options.withoutPageScript === true;
    this.followWindowSize = options.followWindowSize !== false;
    this.calls = []; // {command, args}: the program commands the page called
    this.shellCalls = []; // {operation, args, allowed, error}: every shell operation it asked for
    this.unanswered = []; // names of commands that had no fixture
    this.served = []; // paths the page asked the page server for
    this.requests = []; // outside addresses the page asked for (all refused or stubbed)
    this.console = []; // {type, text}
    this.errors = []; // uncaught page errors
    this.subscriptions = new Map(); // subscription id -> {event, handler}
    this.nextSubscription = 1;
    this.nextCallOrder = 0; // the order in which the page made its bridge calls
    this.callOrder = new WeakMap(); // recorded entry -> its place in that order
    this.lastSizeOrder = -1; // the place of the window size applied last
    this.subscriptionWaiters = [];
    this.waiters = []; // {predicate, resolve}: checked after every recorded call
    this.unrecorded = 0; // bridge calls that arrived but are not in calls or shellCalls yet
    this.inflight = 0; // bridge calls not answered yet
  }

  async prepare() {
    const { context } = this;
    if (this.clockOptions !== false) {
      await context.clock.install({ time: new Date(this.clockOptions?.time ?? DEFAULT_CLOCK_TIME) });
    }
    this.clock = context.clock;
    await context.route(
      () => true,
      (route) => this.routeRequest(route),
    );
    await context.exposeBinding("__dwHarnessPost", (source, message) => this.post(message));
    if (this.initScript) await context.addInitScript({ content: this.initScript });
    await context.addInitScript({ content: MESSAGE_HANDLER });
    await context.addInitScript({ content: `${SHIM}(${JSON.stringify(this.label)});` });
    this.page = await context.newPage();
    this.page.on("console", (m) => this.console.push({ type: m.type(), text: m.text() }));
    this.page.on("pageerror", (e) => this.errors.push(e));
  }

  routeRequest(route) {
    const url = new URL(route.request().url());
    if (url.origin === this.harness.origin) {
      this.served.push(url.pathname);
      if (url.pathname === `/${BARE_PAGE}`) return this.serveBarePage(route);
      if (this.withoutPageScript && /^\/assets\/(main|reports)-[\w-]{8}\.js$/.test(url.pathname)) {
        return route.fulfill({ status: 200, contentType: "text/javascript", body: "" });
      }
      return route.continue();
    }
    this.requests.push(url.href);
    if (url.hostname === WEB_FONT_SHEET_HOST) return route.fulfill({ status: 200, contentType: "text/css", body: "" });
    if (url.hostname === WEB_FONT_FILE_HOST) return route.fulfill({ status: 404, body: "" });
    return route.abort("blockedbyclient");
  }

  async serveBarePage(route) {
    const response = await route.fetch({ url: `${this.harness.origin}/reports.html` });
    const body = (await response.text())
      .replace(/<script type="module"[^>]*src="\/assets\/reports-[^"]+"[^>]*><\/script>/, "")
      .replace(/<link rel="stylesheet"[^>]*href="\/assets\/reports-[^"]+"[^>]*>/, "");
    return route.fulfill({ response, body });
  }

  // One bridge call from the page: {cmd, args (JSON text)}; answers with the reply text.
  async post(message) {
    const name = String(message?.cmd ?? "");
    if (name === SETTLE_COMMAND) return JSON.stringify({ ok: true, value: null });
    this.unrecorded++;
    this.inflight++;
    try {
      return await this.answer(name, message, this.nextCallOrder++);
    } finally {
      this.inflight--;
      this.checkWaiters();
    }
  }

  // Records `entry` in `list` at the place of the call it stands for: calls made at once
  // may reach the page server and come back in another order.
  record(list, entry, order) {
    this.callOrder.set(entry, order);
    let at = list.length;
    while (at > 0 && this.callOrder.get(list[at - 1]) > order) at--;
    list.splice(at, 0, entry);
  }

  async answer(name, message, order) {
    const argsJson = typeof message?.args === "string" ? message.args : "{}";
    let args;
    try {
      args = JSON.parse(argsJson);
    } catch {
      args = argsJson;
    }
    const query = new URLSearchParams({ label: this.label, cmd: name });
    const response = await fetch(`${this.harness.origin}/_harness/bridge?${query}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: argsJson,
    });
    const route = await response.json();
    let reply;
    if (route.route === "shell") {
      this.record(this.shellCalls, { operation: name, args, allowed: route.allowed, error: route.error ?? null }, order);
      this.unrecorded--;
      this.checkWaiters();
      const answering = route.allowed ? this.runShellOperation(name, args, route, order) : { ok: false, error: route.error };
      this.checkWaiters(); // a fixture function may have recorded something itself
      reply = await answering;
    } else {
      this.record(this.calls, { command: name, args }, order);
      this.unrecorded--;
      this.checkWaiters();
      if (route.reply) {
        reply = route.reply;
      } else if (Object.hasOwn(this.commands, name)) {
        const answering = answerFrom(this.commands[name], args);
        this.checkWaiters(); // a fixture function may have recorded something itself
        reply = await answering;
      } else {
        this.unanswered.push(name);
        reply = { ok: false, error: `harness: no fixture for ${name}` };
      }
    }
    return JSON.stringify(reply);
  }

  async runShellOperation(name, args, route, order) {
    if (name === "event.listen") {
      const id = this.nextSubscription++;
      this.subscriptions.set(id, { event: args.event, handler: args.handler });
      for (const waiter of this.subscriptionWaiters) if (waiter.event === args.event) waiter.resolve();
      this.subscriptionWaiters = this.subscriptionWaiters.filter((w) => w.event !== args.event);
      return { ok: true, value: id };
    }
    if (name === "event.unlisten") {
      this.subscriptions.delete(args.id);
      return { ok: true, value: null };
    }
    if (name === "window.set_size" && this.followWindowSize && !Object.hasOwn(this.shell, name)) {
      // As the shell, which resizes in the order asked: a size asked for before the one
      // applied last is not applied after it.
      if (order < this.lastSizeOrder) return { ok: true, value: null };
      this.lastSizeOrder = order;
      await this.page.setViewportSize({ width: args.size.width, height: args.size.height });
      return { ok: true, value: null };
    }
    if (Object.hasOwn(this.shell, name)) return answerFrom(this.shell[name], args);
    return { ok: true, value: route.value ?? null };
  }

  // Resolves once `predicate(session)` holds; it is checked now and after every command
  // or shell operation the page calls. Fails after `timeoutMs` (real time) so that a
  // call that never comes fails the test instead of hanging it.
  waitFor(predicate, timeoutMs = WAIT_TIMEOUT_MS) {
    if (predicate(this)) return Promise.resolve();
    const stack = new Error("waitFor timed out").stack;
    return new Promise((resolve, rejectWait) => {
      const waiter = { predicate, resolve: () => (clearTimeout(timer), resolve()) };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        rejectWait(new Error(`${stack}\ncalls: ${this.calls.map((c) => c.command).join(", ")}`));
      }, timeoutMs);
      this.waiters.push(waiter);
    });
  }

  // Pauses the page clock a moment (`aheadMs`) past the page's time, running what falls
  // due on the way. The clock runs in real time until then, so on a busy machine the
  // moment may pass between reading the page's time and asking: then it reads again.
  async pauseClock(aheadMs = 1000) {
    for (;;) {
      const now = await this.page.evaluate(() => Date.now());
      try {
        await this.clock.pauseAt(new Date(now + aheadMs));
        return;
      } catch (e) {
        if (!/fast-forward to the past/.test(String(e?.message))) throw e;
      }
    }
  }

  // Resolves once every bridge call the page made before now is in calls or shellCalls
  // (its reply may still be on its way).
  async settled() {
    await this.page.evaluate((name) => window.__duskwatch.invoke(name), SETTLE_COMMAND);
    await this.waitFor(() => this.unrecorded === 0);
  }

  // Resolves once every bridge call the page made is answered and the page has taken the
  // answers in (what it does right after an answer has run). Only for a page with no
  // reply held back by the test.
  async answered() {
    await this.settled();
    await this.waitFor(() => this.inflight === 0);
    await this.page.evaluate((name) => window.__duskwatch.invoke(name), SETTLE_COMMAND);
  }

  checkWaiters() {
    const ready = this.waiters.filter((w) => w.predicate(this));
    this.waiters = this.waiters.filter((w) => !ready.includes(w));
    for (const w of ready) w.resolve();
  }

  // Resolves once the page has rendered `count` more times: each round waits for a new
  // resize observer's first report, which comes at the page's next rendering. Work that a
  // page's own observers start runs on these, not on the page clock.
  async rendered(count = 1) {
    for (let i = 0; i < count; i++) {
      await this.page.evaluate(
        () =>
          new Promise((resolve) => {
            const observer = new ResizeObserver(() => {
              observer.disconnect();
              resolve();
            });
            observer.observe(document.documentElement);
          }),
      );
    }
  }

  // Pushes an event to every handler the page subscribed to it; returns how many.
  async emit(event, payload = null) {
    const targets = [...this.subscriptions].filter(([, s]) => s.event === event);
    for (const [id, s] of targets) {
      await this.page.evaluate(([handler, record]) => window.__duskwatch.runCallback(handler, record), [
        s.handler,
        { event, id, payload },
      ]);
    }
    return targets.length;
  }

  // Resolves once the page has subscribed to `event`.
  waitForSubscription(event) {
    if ([...this.subscriptions.values()].some((s) => s.event === event)) return Promise.resolve();
    return new Promise((resolve) => this.subscriptionWaiters.push({ event, resolve }));
  }

  callsOf(command) {
    return this.calls.filter((c) => c.command === command);
  }

  // Console lines about content-security-policy refusals.
  policyViolations() {
    return this.console.filter((m) => /Content Security Policy/i.test(m.text));
  }

  // Saves a PNG under the build folder (DW_SCREENSHOT_DIR) and returns its path.
  async screenshot(name) {
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const file = path.join(SCREENSHOT_DIR, `${name}.png`);
    await this.page.screenshot({ path: file, fullPage: true });
    return file;
  }

  // The page's coded URL of a script or sheet ("base.js" -> "/assets/base-XXXXXXXX.js").
  async assetUrl(plainName) {
    const [stem, ext] = plainName.split(".");
    return this.page.evaluate(
      ([s, e]) => {
        const refs = [...document.querySelectorAll("script[src], link[href]")].map((el) => el.src || el.href);
        return refs.find((r) => new RegExp(`/assets/${s}-[A-Za-z0-9_-]{8}\\.${e}$`).test(r)) ?? null;
      },
      [stem, ext],
    );
  }

  async close() {
    await this.context.close();
  }
}
