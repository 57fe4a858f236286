// The chart library's pure parts, without a browser: scales, tick strides, bar and curve
// geometry, night texts and trends.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  CATEGORIES,
  categoryLabel,
  categoryVar,
  durationAxis,
  labelStride,
  monotonePath,
  nightFigures,
  nightStatusText,
  niceScale,
  roundedTopBarPath,
  showTickLabel,
  trendDirection,
  wholeScale,
} from "../pages/assets/base.js";

function table(name, fn, cases) {
  test(name, () => {
    for (const [input, expected] of cases) assert.deepEqual(fn(...input), expected, `${name}(${JSON.stringify(input)})`);
  });
}

table("niceScale", niceScale, [
  [[0, 4], { top: 4, step: 1, count: 4 }],
  [[-3, 4], { top: 4, step: 1, count: 4 }],
  [[NaN, 4], { top: 4, step: 1, count: 4 }],
  [[10, 4], { top: 10, step: 5, count: 2 }],
  [[37, 4], { top: 40, step: 10, count: 4 }],
  [[130, 4], { top: 150, step: 50, count: 3 }],
  [[1, 4], { top: 1, step: 0.5, count: 2 }],
  [[4, 4], { top: 4, step: 1, count: 4 }],
  [[4.2, 4], { top: 6, step: 2, count: 3 }],
  [[60, 4], { top: 60, step: 20, count: 3 }],
  [[2001, 4], { top: 3000, step: 1000, count: 3 }],
]);

// The tick values of a whole-unit axis from its largest value, each as its whole text shows
// it: distinct, from 0 up, never a fraction.
const wholeTicks = (max) => {
  const { top, count } = wholeScale(max, 4);
  return Array.from({ length: count + 1 }, (_, k) => Math.round((k / count) * top));
};
table("wholeScale's ticks", wholeTicks, [
  [[0], [0, 1, 2, 3, 4]],
  [[0.4], [0, 1]],
  [[1], [0, 1]],
  [[1.5], [0, 1, 2]],
  [[2], [0, 1, 2]],
  [[3], [0, 1, 2, 3]],
  [[5], [0, 2, 4, 6]],
  [[37], [0, 10, 20, 30, 40]],
  [[119], [0, 50, 100, 150]],
]);

// The duration axis's labels above 0, from the largest total in seconds: whole hours where
// they step by at least one, else whole minutes; never one label twice.
const axisLabels = (maxSeconds) => {
  const { top, count, label } = durationAxis(maxSeconds);
  return Array.from({ length: count }, (_, k) => label(((k + 1) / count) * top));
};
table("durationAxis", axisLabels, [
  [[0], ["1h", "2h", "3h", "4h"]],
  [[20 * 60], ["5m", "10m", "15m", "20m"]],
  [[45], ["1m", "2m", "3m", "4m"]],
  [[72 * 60], ["20m", "40m", "60m", "80m"]],
  [[2 * 3600], ["50m", "100m", "150m"]],
  [[2.5 * 3600], ["1h", "2h", "3h"]],
  [[9 * 3600], ["5h", "10h"]],
]);

const stride = (n, width, spacing) => labelStride(n, width === null ? null : { clientWidth: width }, spacing);
table("labelStride by width and spacing", stride, [
  [[30, 600, 42], 3],
  [[30, 300, 30], 3],
  [[30, null, 42], 3],
  [[30, 0, 42], 3],
  [[7, 600, 42], 1],
  [[120, 600, 42], 9],
  [[5, 20, 42], 5],
]);

test("tick texts: the last item always, and none crowding it", () => {
  const labelled = (n, s) => [...Array(n).keys()].filter((i) => showTickLabel(i, n, s));
  assert.deepEqual(labelled(30, 3), [0, 3, 6, 9, 12, 15, 18, 21, 24, 29]);
  assert.deepEqual(labelled(7, 1), [0, 1, 2, 3, 4, 5, 6]);
  assert.deepEqual(labelled(10, 3), [0, 3, 6, 9]);
  assert.deepEqual(labelled(11, 3), [0, 3, 6, 10]);
  assert.deepEqual(labelled(1, 1), [0]);
});

table("roundedTopBarPath", roundedTopBarPath, [
  [[0, 0, 10, 0, 4], ""],
  [[0, 0, 0, 20, 4], ""],
  [[0, 0, 10, -1, 4], ""],
  [[0, 0, 10, 20, 0], "M0,20 L0,0 L10,0 L10,20 Z"],
  [[0, 0, 10, 20, 0.01], "M0,20 L0,0 L10,0 L10,20 Z"],
  [[0, 0, 10, 20, 4], "M0,20 L0,4 Q0,0 4,0 L6,0 Q10,0 10,4 L10,20 Z"],
  // The radius is held to half the width and to the height.
  [[2, 5, 6, 20, 4], "M2,25 L2,8 Q2,5 5,5 L5,5 Q8,5 8,8 L8,25 Z"],
  [[0, 10, 10, 2, 4], "M0,12 L0,12 Q0,10 2,10 L8,10 Q10,10 10,12 L10,12 Z"],
]);

test("monotonePath: empty, a move, a straight line, then cubic segments", () => {
  assert.equal(monotonePath([]), "");
  assert.equal(monotonePath([{ x: 3, y: 4 }]), "M3,4");
  assert.equal(monotonePath([{ x: 0, y: 0 }, { x: 10, y: 5 }]), "M0,0 L10,5");
  // A rise into a plateau: the plateau stays flat.
  assert.equal(
    monotonePath([{ x: 0, y: 0 }, { x: 10, y: 10 }, { x: 20, y: 10 }]),
    "M0,0 C3.33,3.33 6.67,10 10,10 C13.33,10 16.67,10 20,10",
  );
});

// Every control point of a segment stays within the segment's own y range, so a monotone
// series is drawn without bumps past its points.
test("monotonePath never overshoots a monotone series", () => {
  const series = [
    [0, 1, 10, 11, 11, 40],
    [50, 49, 10, 9.5, 0],
    [0, 0, 0, 30, 30, 30],
    [5, 5, 5, 5],
    [0, 100, 101, 102, 300],
  ];
  for (const ys of series) {
    const points = ys.map((y, i) => ({ x: i * 20, y }));
    const path = monotonePath(points);
    const segments = path.split(" C").slice(1);
    assert.equal(segments.length, ys.length - 1);
    segments.forEach((segment, k) => {
      const [c1, c2] = segment.split(" ").map((p) => Number(p.split(",")[1]));
      const low = Math.min(ys[k], ys[k + 1]) - 0.01;
      const high = Math.max(ys[k], ys[k + 1]) + 0.01;
      for (const c of [c1, c2]) assert.ok(c >= low && c <= high, `${JSON.stringify(ys)} segment ${k}: ${c}`);
    });
  }
});

test("categoryVar and categoryLabel fall back to other and to the key", () => {
  assert.equal(categoryVar("ai", CATEGORIES), "--c-ai");
  assert.equal(categoryVar("api", CATEGORIES), "--c-other");
  assert.equal(categoryVar("ai"), "--c-other");
  assert.equal(categoryLabel("db", CATEGORIES), "Databases");
  assert.equal(categoryLabel("api", CATEGORIES), "api");
  assert.equal(categoryLabel(undefined, CATEGORIES), "");
});

table("nightFigures", nightFigures, [
  [[{ status: "clean" }], { seconds: 0, minutes: 1, closedInGrace: false, appName: undefined }],
  [[{ status: "clean", pastCutoffSeconds: 150 }], { seconds: 150, minutes: 3, closedInGrace: true, appName: undefined }],
  [[{ status: "fall", pastCutoffSeconds: 150 }], { seconds: 150, minutes: 3, closedInGrace: false, appName: undefined }],
  [[{ status: "clean", pastCutoffSeconds: 150, closedWithinGrace: false }], { seconds: 150, minutes: 3, closedInGrace: false, appName: undefined }],
  [[{ status: "unverified", closedWithinGrace: true, lateAppName: "" }], { seconds: 0, minutes: 1, closedInGrace: true, appName: undefined }],
]);

table("nightStatusText", nightStatusText, [
  [[{ status: "fall", pastCutoffSeconds: 0 }], "Fall · 1m"],
  [[{ status: "fall", pastCutoffSeconds: 0, lateAppName: "Code" }], "Fall · 1m in Code"],
  [[{ status: "fall", pastCutoffSeconds: 210, lateAppName: "Cursor", closedWithinGrace: false }], "Fall · 4m in Cursor"],
  [[{ status: "paused", pastCutoffSeconds: 200, lateAppName: "Code" }], "Paused"],
  [[{ status: "unverified", closedWithinGrace: true, pastCutoffSeconds: 120 }], "Unverified"],
  [[{ status: "clean", closedWithinGrace: true, pastCutoffSeconds: 0, lateAppName: "Warp" }], "Closed in 1m · Warp"],
  [[{ status: "clean", pastCutoffSeconds: 89 }], "Closed in 1m"],
  [[{ status: "clean", pastCutoffSeconds: 90 }], "Closed in 2m"],
  [[{ status: "clean", closedWithinGrace: false, pastCutoffSeconds: 0 }], "Clean"],
  [[{ status: "clean" }], "Clean"],
]);

table("trendDirection", trendDirection, [
  [[[]], "flat"],
  [[[0, 0, 40]], "flat"],
  [[[0, 0, 0, 0, 5, 5]], "up"],
  [[[10, 10, 10.5, 10.5]], "flat"],
  [[[30, 30, 2, 2]], "down"],
  [[[0, 0, 0, 1.5]], "flat"],
  [[[0, 0, 0, 2.5]], "up"],
  // The later half gets the odd value: 0 against (0 + 3 + 3) / 3.
  [[[0, 0, 0, 3, 3]], "up"],
  // Means apart by one minute a day or less stay flat.
  [[[0, 0, 1, 1]], "flat"],
  [[[{ y: 10 }, { y: 10 }, { y: 40 }, "x"]], "up"],
  [[[20, 20, 20, 17.1]], "flat"],
  [[[20, 20, 16, 17]], "down"],
]);
