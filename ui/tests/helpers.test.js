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
  catalogAppName,
  escapeHtml,
  formatClockText,
  nearestOption,
  nightsText,
  prefersReducedMotion,
  segmentedRadios,
  siteUrl,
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
