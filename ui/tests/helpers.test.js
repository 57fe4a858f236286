// The pure helpers of both page scripts, without a browser.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  CATALOG_CATEGORY_KEYS,
  CATEGORIES,
  addDays,
  appDisplayName,
  categoryKeyOf,
  formatClockTime,
  formatDateShort,
  formatMinutes,
  formatSeconds,
  formatWeekdayDate,
  util,
  weekdayOf,
  WEEKDAY_LABELS,
} from "../pages/assets/base.js";
import {
  appBarWidths,
  catalogAppName,
  countsLine,
  crossedMilestone,
  curfewBandStyle,
  escapeHtml,
  formatClockText,
  graceChoice,
  graceRemainingText,
  graceText,
  graceTotal,
  milestoneText,
  nearestOption,
  nightsText,
  prefersReducedMotion,
  rollPlan,
  seeYouText,
  segmentedRadios,
  settingsSyncText,
  siteUrl,
  statusLabel,
  validateCurfewWindow,
  wallPageUrl,
} from "../pages/assets/main.js";

function table(name, fn, cases) {
  test(name, () => {
    for (const [input, expected] of cases) assert.deepEqual(fn(...input), expected, `${name}(${JSON.stringify(input)})`);
  });
}

test("categories in display order, each with its colour token", () => {
  assert.deepEqual(
    CATEGORIES.map((c) => [c.key, c.label, c.varName]),
    [
      ["editor", "Editors & IDEs", "--c-editor"],
      ["ai", "AI coding", "--c-ai"],
      ["term", "Terminals", "--c-term"],
      ["git", "Git clients", "--c-git"],
      ["db", "Databases", "--c-db"],
      ["container", "Containers", "--c-container"],
      ["design", "Design", "--c-design"],
      ["other", "Other", "--c-other"],
    ],
  );
  assert.equal(Object.keys(CATALOG_CATEGORY_KEYS).length, 7);
});

table("categoryKeyOf", categoryKeyOf, [
  [["Editors & IDEs"], "editor"],
  [["AI Coding"], "ai"],
  [["Terminals"], "term"],
  [["Git Clients"], "git"],
  [["Database Clients"], "db"],
  [["Containers & Deploy"], "container"],
  [["Design"], "design"],
  [["API Clients"], "other"],
  [["Productivity & Tools"], "other"],
  [["Editors & ides"], "other"],
  [["AI coding"], "other"],
  [[undefined], "other"],
  [[null], "other"],
  [["constructor"], "other"],
  [["__proto__"], "other"],
]);

table("addDays", addDays, [
  [["2024-02-28", 1], "2024-02-29"],
  [["2024-02-29", 1], "2024-03-01"],
  [["2023-02-28", 1], "2023-03-01"],
  [["2024-12-31", 1], "2025-01-01"],
  [["2025-01-01", -1], "2024-12-31"],
  [["2025-03-01", -1], "2025-02-28"],
  [["2024-03-01", -1], "2024-02-29"],
  [["2025-03-30", 1], "2025-03-31"], // a daylight-saving change in many zones
  [["2025-01-15", 0], "2025-01-15"],
  [["2024-01-01", 366], "2025-01-01"],
  [["2025-01-10", -40], "2024-12-01"],
]);

table("weekdayOf", weekdayOf, [
  [["2024-06-02"], 0],
  [["2024-06-08"], 6],
  [["2024-02-29"], 4],
  [["2025-01-01"], 3],
]);

table("formatDateShort", formatDateShort, [
  [["2025-01-05"], "Jan 5"],
  [["2024-02-29"], "Feb 29"],
  [["2025-12-31"], "Dec 31"],
]);

table("formatWeekdayDate", formatWeekdayDate, [
  [["2024-06-02"], "Sun 2"],
  [["2025-01-05"], "Sun 5"],
  [["2024-02-29"], "Thu 29"],
]);

table("formatClockTime", formatClockTime, [
  [[0, 0], "12:00 AM"],
  [[12, 5], "12:05 PM"],
  [[21, 0], "9:00 PM"],
  [[11, 59], "11:59 AM"],
  [[23], "11:00 PM"],
  [[9, undefined], "9:00 AM"],
  [[undefined, 30], undefined],
  [[null], undefined],
]);

table("formatMinutes", formatMinutes, [
  [[0], "0m"],
  [[0.4], "0m"],
  [[0.5], "1m"],
  [[45], "45m"],
  [[59.4], "59m"],
  [[59.5], "1h"],
  [[59.6], "1h"],
  [[60], "1h"],
  [[119.4], "1h 59m"],
  [[119.5], "2h"],
  [[125], "2h 5m"],
  [[1440], "24h"],
]);

table("formatSeconds", formatSeconds, [
  [[0], "0m"],
  [[29], "0m"],
  [[30], "1m"],
  [[3600], "1h"],
  [[3570], "1h"],
  [[7500], "2h 5m"],
]);

test("the helper record hands on the same functions", () => {
  assert.deepEqual(Object.keys(util).sort(), [
    "WEEKDAY_LABELS",
    "addDays",
    "formatClockTime",
    "formatDateShort",
    "formatMinutes",
    "formatSeconds",
    "formatWeekdayDate",
    "weekdayOf",
  ]);
  assert.equal(util.formatSeconds, formatSeconds);
  assert.deepEqual(WEEKDAY_LABELS, ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]);
});

table("appDisplayName", appDisplayName, [
  [["code.exe", {}], "Code"],
  [["windows_terminal.exe", {}], "Windows Terminal"],
  [["WindowsTerminal.exe", {}], "Windows Terminal"],
  [["com.apple.Terminal", {}], "Terminal"],
  [["idea64.exe", {}], "Idea64"],
  [["CODE.EXE", {}], "CODE"],
  [["git--gui__x.exe", {}], "Git Gui X"],
  [["_-_.exe", {}], "_-_.exe"],
  [["", {}], ""],
  [["code.exe", { "code.exe": "Visual Studio Code" }], "Visual Studio Code"],
  [["code.exe", { "code.exe": "" }], "Code"],
  [["code.exe", undefined], "Code"],
  [["constructor", {}], "Constructor"],
  [["toString", {}], "To String"],
]);

table("formatClockText", formatClockText, [
  [["21:00"], "9:00 PM"],
  [["06:00"], "6:00 AM"],
  [["00:30"], "12:30 AM"],
  [["12:00"], "12:00 PM"],
  [["24:00"], "12:00 PM"],
  [["9"], "9:00 AM"],
  [["7:5"], "7:05 AM"],
  [["late"], "late"],
  [[""], ""],
  [[undefined], ""],
  [[null], ""],
]);

table("nearestOption", nearestOption, [
  [[90, [60, 120]], 60],
  [[240, [60, 120, 180, 300]], 180],
  [[250, [60, 120, 180, 300]], 300],
  [[180, [60, 180, 300, 600]], 180],
  [[1000, [60, 180, 300, 600]], 600],
  [[0, [60, 180]], 60],
  [[42, [7]], 7],
]);

table("escapeHtml", escapeHtml, [
  [["plain text, nothing to do"], "plain text, nothing to do"],
  [[`<b class="x">Tom & 'Jerry'</b>`], "&lt;b class=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/b&gt;"],
  [["&amp;"], "&amp;amp;"],
  [[""], ""],
  [[null], ""],
  [[42], "42"],
]);

table("catalogAppName", catalogAppName, [
  [["code.exe", [{ name: "Visual Studio Code", bundle_id: "code.exe", category: "Editors & IDEs" }]], "Visual Studio Code"],
  [["Cursor", [{ name: "Cursor", bundle_id: "cursor.exe", category: "AI Coding" }]], "Cursor"],
  [["code.exe", []], "Code"],
  [["CODE.EXE", []], "CODE"],
  [["com.microsoft.VSCode", []], "Vscode"],
  [["my app.v2", []], "my app.v2"],
  [["terminal", []], "terminal"],
  [["", []], ""],
]);

table("nightsText", nightsText, [
  [[0], "0 nights"],
  [[1], "1 night"],
  [[2], "2 nights"],
  [[12], "12 nights"],
]);

test("segmentedRadios: one radio and one label per option", () => {
  const html = segmentedRadios(
    "grace",
    [
      { value: "60", label: "1 min" },
      { value: 180, label: "3 min" },
    ],
    180,
    false,
  );
  assert.equal(
    html,
    '<input type="radio" name="grace" id="grace-60" class="seg-radio" value="60">' +
      '<label for="grace-60" class="segmented-item">1 min</label>' +
      '<input type="radio" name="grace" id="grace-180" class="seg-radio" value="180" checked>' +
      '<label for="grace-180" class="segmented-item">3 min</label>',
  );
  const disabled = segmentedRadios("idle", [{ value: "300", label: "5 min" }], "300", true);
  assert.match(disabled, /value="300" checked disabled>/);
});

test("prefersReducedMotion without media queries is false", () => {
  assert.equal(prefersReducedMotion(), false);
});

test("siteUrl and the wall page's campaign keys", () => {
  assert.equal(siteUrl(), "https://duskwatch.example/");
  assert.equal(siteUrl("/terms"), "https://duskwatch.example/terms");
  assert.equal(
    wallPageUrl("Mozilla/5.0 (X11; Linux x86_64)"),
    "https://duskwatch.example/wall?utm_source=desktop_app&utm_medium=app&utm_campaign=app_to_web",
  );
});

table("graceText", graceText, [
  [[300], "5 min"],
  [[90], "2 min"],
  [[150], "3 min"],
  [[149], "2 min"],
  [[60], "1 min"],
  [[59], "59s"],
  [[45], "45s"],
  [[0], "0s"],
  [[undefined], "—"],
  [[null], "—"],
  [["180"], "—"],
  [[NaN], "—"],
]);

const WINDOW = { start: "21:00", end: "06:00" };
const CONFIG = { downtime_start: "21:00", grace_seconds: 90 };

table("statusLabel", (stateText, status, config) => {
  const { dotClass, text } = statusLabel(stateText, status, config);
  return [dotClass, text];
}, [
  [["grace", {}, CONFIG], ["dot-amber", "Curfew active · you are being watched"]],
  [["violation", {}, CONFIG], ["dot-red", "Dusk watch · posted to the blotter"]],
  [["overridden", { overridden_app: "Cursor", override_remaining_seconds: 61 }, CONFIG], ["dot-green", "Override active · Cursor clear for 2 more min"]],
  [["overridden", { overridden_app: null, override_remaining_seconds: 0 }, CONFIG], ["dot-green", "Override active · clear for 0 more min"]],
  [["overridden", { overridden_app: "", override_remaining_seconds: 1800 }, CONFIG], ["dot-green", "Override active · clear for 30 more min"]],
  [["overridden", { overridden_app: "Code" }, CONFIG], ["dot-green", "Override active · Code clear for 0 more min"]],
  [["monitoring", { current_window: WINDOW }, CONFIG], ["dot-green", "Curfew · watching you (2 min grace)"]],
  [["monitoring", { current_window: WINDOW }, { ...CONFIG, grace_seconds: 0 }], ["dot-green", "Curfew · watching you (0s grace)"]],
  [["idle", { current_window: WINDOW }, null], ["dot-green", "Curfew · watching you (— grace)"]],
  [["resolved", { current_window: null }, CONFIG], ["dot-green", "Resting · curfew at 9:00 PM"]],
  [["idle", { current_window: null }, { downtime_start: "20:30" }], ["dot-green", "Resting · curfew at 8:30 PM"]],
  [["idle", { current_window: null }, null], ["dot-green", "Resting · curfew at —"]],
  [["idle", null, null], ["dot-green", "Resting · curfew at —"]],
]);

table("validateCurfewWindow", validateCurfewWindow, [
  [["21:00", "06:00"], ""],
  [["20:00", "03:00"], ""], // exactly seven hours
  [["22:00", "06:00"], ""],
  [["20:00", "06:00"], ""],
  [["20:00", "02:59"], "Curfew window must be at least 7 hours"],
  [["22:00", "04:59"], "Curfew window must be at least 7 hours"],
  [["22:01", "06:00"], "Curfew must start between 8:00 PM and 10:00 PM"],
  [["19:59", "06:00"], "Curfew must start between 8:00 PM and 10:00 PM"],
  [["19:59", "07:00"], "Curfew must start between 8:00 PM and 10:00 PM"], // the start is tried first
  [["21:00", "06:01"], "Curfew must end by 6:00 AM"],
  [["21:00", "21:30"], "Curfew must end by 6:00 AM"],
  [["20:00", "00:00"], "Curfew window must be at least 7 hours"],
  [["", "06:00"], ""],
  [["21:00", ""], ""],
  [["late", "early"], ""],
]);

table("curfewBandStyle", curfewBandStyle, [
  [["21:00", "06:00"], "left: 37.50%; width: 37.50%;"],
  [["22:00", "05:00"], "left: 41.67%; width: 29.17%;"],
  [["20:00", "03:00"], "left: 33.33%; width: 29.17%;"],
  [["12:00", "18:00"], "left: 0.00%; width: 25.00%;"],
  [["06:00", "21:00"], "left: 75.00%; width: 25.00%;"], // an end before the start runs to the right edge
  [["21:00", ""], "display: none;"],
  [["", "06:00"], "display: none;"],
  [["21", "06:00"], "display: none;"],
]);

table("graceChoice", graceChoice, [
  [["Public", 300], "300"],
  [["Public", 240], "180"], // the earlier of two equally near choices
  [["Public", 60], "60"],
  [["Public", 90], "60"],
  [["Public", 1000], "300"],
  [["Hardcore", 120], "none"],
  [["Hardcore", 300], "none"],
]);

table("settingsSyncText", settingsSyncText, [
  [["saving", { status: "locked", locked_until: "07:00" }], "Saving…"],
  [["saved", null], "Saved"],
  [["error", { status: "offline" }], ""],
  [["idle", null], ""],
  [["idle", { status: "offline", locked_until: null }], "Offline — will sync"],
  [["idle", { status: "updated_elsewhere" }], "Updated from another device"],
  [["idle", { status: "pending_after_curfew" }], "Will sync after tonight's curfew"],
  [["idle", { status: "locked", locked_until: "07:00" }], "Locked until 07:00 — curfew is running on another device"],
  [["idle", { status: "locked", locked_until: null }], "Locked — curfew is running on another device"],
  [["idle", { status: "idle", locked_until: null }], ""],
]);

table("rollPlan", (previous, next) => {
  const { oldText, newText, rolls } = rollPlan(previous, next);
  return [oldText, newText, rolls.map((r) => (r ? "R" : "-")).join("")];
}, [
  [[null, 12], ["12", "12", "--"]],
  [[12, 12], ["12", "12", "--"]],
  [[6, 7], ["6", "7", "R"]],
  [[19, 20], ["19", "20", "RR"]],
  [[9, 10], [" 9", "10", "RR"]],
  [[10, 0], ["10", " 0", "R-"]],
  [[12, 0], ["12", " 0", "RR"]],
  [[99, 100], [" 99", "100", "RRR"]],
  [[105, 115], ["105", "115", "-R-"]],
]);

table("crossedMilestone", crossedMilestone, [
  [[null, 7], null],
  [[6, 7], 7],
  [[7, 8], null],
  [[5, 35], 30],
  [[29, 31], 30],
  [[6, 100], 100],
  [[99, 100], 100],
  [[100, 7], null],
  [[8, 7], null],
  [[0, 0], null],
]);

table("milestoneText", milestoneText, [
  [[7], "7 nights. A week of receipts."],
  [[30], "30 nights. Most people quit by night nine."],
  [[100], "100 nights. Frame it."],
  [[12], ""],
]);

table("countsLine", countsLine, [
  [[2, 1], "2 overrides left this month · 1 pause left this month"],
  [[1, 1], "1 override left this month · 1 pause left this month"],
  [[0, 4], "0 overrides left this month · 4 pauses left this month"],
]);

table("appBarWidths", appBarWidths, [
  [[[3600, 1800, 100]], [100, 50, 4]],
  [[[3600, 1782]], [100, 50]], // 49.5 rounds up
  [[[0]], [0]],
  [[[0, 0]], [0, 0]],
  [[[10, 0]], [100, 4]],
  [[[]], []],
]);

table("graceRemainingText", graceRemainingText, [
  [[125], "2 minutes 5 seconds left"],
  [[60], "1 minute left"],
  [[61], "1 minute 1 second left"],
  [[1], "1 second left"],
  [[59], "59 seconds left"],
  [[0], "0 seconds left"],
  [[-3], "0 seconds left"],
  [[90.7], "1 minute 30 seconds left"],
  [[null], "0 seconds left"],
]);

table("graceTotal", graceTotal, [
  [[{ grace_total_seconds: 180 }, { grace_seconds: 120 }], 180],
  [[{ grace_total_seconds: 0 }, { grace_seconds: 120 }], 120],
  [[{ grace_total_seconds: null }, { grace_seconds: 120 }], 120],
  [[{ grace_total_seconds: null }, { grace_seconds: 0 }], 300],
  [[{ grace_total_seconds: null }, null], 300],
  [[null, null], 300],
]);

table("seeYouText", seeYouText, [
  [["06:00"], "See you at 6:00 AM."],
  [["05:30"], "See you at 5:30 AM."],
  [[""], "See you in the morning."],
  [[undefined], "See you in the morning."],
]);
