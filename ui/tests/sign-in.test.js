// The sign-in view: its three states, the pairing commands and events, and Copy code
// under the page clock.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { reject, startHarness } from "../harness/harness.js";
import { consoleLine, fitted, NO_SESSION, shownView, startedUp, STATUS, textOf, unlinkedCommands, WALL } from "./fixtures.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const PAIR_URL = "https://duskwatch.example/pair?code=K7QX-2M9D&device=desk%20one";

// What the sign-in box shows: its texts, one per element, and its buttons' ids.
function signInBox(session) {
  return session.page.evaluate(() => {
    const box = document.querySelector(".sign-in-box");
    return {
      texts: [...box.querySelectorAll("p, button")].map((el) => el.textContent),
      buttons: [...box.querySelectorAll("button")].map((b) => b.id),
    };
  });
}

// A command fixture answering from a list, one entry per call (the last one repeats).
function sequence(...replies) {
  return () => (replies.length > 1 ? replies.shift() : replies[0]);
}

test("the walk: idle, a failed start, waiting, reopening, expired, waiting again, cancel, connected", async () => {
  let wall = NO_SESSION;
  const session = await harness.openPage({
    commands: unlinkedCommands({
      get_wall_settings: () => wall,
      start_pairing: sequence(reject("Couldn't start sign-in: Sync failed after retries"), { pair_url: PAIR_URL }),
      open_pairing_url_again: sequence(reject("No pairing in progress"), null),
      cancel_pairing: reject("Lock error: poisoned"),
    }),
  });
  try {
    await startedUp(session);
    assert.equal(await textOf(session, ".pv-subtitle"), "Not signed in");
    assert.deepEqual(await signInBox(session), { texts: ["Sign in required", "Sign in or create account"], buttons: ["signInBtn"] });
    assert.equal(await session.page.$$eval(".pv-footer", (f) => f.length), 0, "no footer without a session");
    assert.equal(await textOf(session, ".menu-list #quitBtn .menu-shortcut"), "Ctrl Q", "the Linux key");

    await session.page.click("#signInBtn");
    await session.page.locator(".pairing-error").waitFor();
    assert.deepEqual(await signInBox(session), {
      texts: ["Sign in required", "Sign in or create account", "Couldn't start sign-in: Sync failed after retries"],
      buttons: ["signInBtn"],
    });
    await consoleLine(session, "Failed to start pairing: Couldn't start sign-in: Sync failed after retries");

    await session.page.click("#signInBtn");
    await session.page.locator("#pvCopyCodeBtn").waitFor();
    const waiting = {
      texts: [
        "Approve at duskwatch.example/pair",
        "duskwatch.example/pair",
        "Waiting for you to approve in the browser…",
        "Copy code",
        "Open the page again",
        "Cancel",
      ],
      buttons: ["pvPairLinkBtn", "pvCopyCodeBtn", "openAgainBtn", "cancelPairingBtn"],
    };
    assert.deepEqual(await signInBox(session), waiting);
    assert.equal(await session.page.getAttribute(".sign-in-prompt.shimmer-text", "class"), "sign-in-prompt shimmer-text");

    await session.page.click("#openAgainBtn");
    await session.page.locator(".pairing-error").waitFor();
    assert.equal(await textOf(session, ".pairing-error"), "Couldn't reopen sign-in page: No pairing in progress");
    await session.page.click("#pvPairLinkBtn");
    await session.page.waitForFunction(() => !document.querySelector(".pairing-error"));
    assert.equal(session.callsOf("open_pairing_url_again").length, 2);
    assert.deepEqual(await signInBox(session), waiting);

    await session.emit("pairing-expired");
    assert.deepEqual(await signInBox(session), {
      texts: ["Link expired — try again", "Sign in or create account"],
      buttons: ["signInBtn"],
    });
    await session.page.click("#signInBtn");
    await session.page.locator("#pvCopyCodeBtn").waitFor();
    assert.equal(session.callsOf("start_pairing").length, 3);

    await session.page.click("#cancelPairingBtn");
    await session.page.waitForFunction(() => document.querySelector(".sign-in-prompt")?.textContent === "Sign in required");
    assert.deepEqual(await signInBox(session), { texts: ["Sign in required", "Sign in or create account"], buttons: ["signInBtn"] });
    await consoleLine(session, "Failed to cancel pairing: Lock error: poisoned");

    await session.page.click("#signInBtn");
    await session.page.locator("#pvCopyCodeBtn").waitFor();
    wall = WALL;
    session.commands.get_status = STATUS;
    await session.emit("session-connected");
    await session.page.waitForFunction(() => document.querySelector(".pv-subtitle")?.textContent === "@nightowl");
    assert.equal(await shownView(session), "home");

    // Signed out again later: the sign-in view starts over at idle.
    wall = NO_SESSION;
    await session.emit("unlinked");
    await session.page.locator(".sign-in-box").waitFor();
    assert.deepEqual(await signInBox(session), { texts: ["Sign in required", "Sign in or create account"], buttons: ["signInBtn"] });
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("a link that cannot be read is told, not offered as a first sign-in; its text set as text", async () => {
  const reason = "credentials.json could not be read: <b>expected value</b> at line 1 column 2";
  let wall = { has_session: false, handle: null, wall_rest_opt_in: false, link_error: reason };
  const session = await harness.openPage({
    commands: unlinkedCommands({ get_wall_settings: () => wall, start_pairing: { pair_url: PAIR_URL } }),
  });
  try {
    await startedUp(session);
    assert.equal(await shownView(session), "sign-in");
    assert.equal(await textOf(session, ".pv-subtitle"), "Link unreadable");
    assert.deepEqual(await signInBox(session), {
      texts: [
        "This computer's link to your account couldn't be read.",
        reason,
        "The file is kept as it is. Fix it and restart Duskwatch, or sign in again: the unreadable file is then set aside, never overwritten.",
        "Sign in again",
      ],
      buttons: ["signInBtn"],
    });
    assert.equal(await session.page.$$eval(".sign-in-box b", (b) => b.length), 0);
    assert.equal(await session.page.getAttribute(".link-unreadable-box", "role"), "alert");
    await fitted(session);
    await session.screenshot("sign-in-link-unreadable");

    // Signing in again is the user's choice: the pairing goes on as usual.
    await session.page.click("#signInBtn");
    await session.page.locator("#pvCopyCodeBtn").waitFor();
    assert.equal(session.callsOf("start_pairing").length, 1);

    // Once the file reads again, or is gone, the plain sign-in.
    wall = NO_SESSION;
    await session.page.click("#cancelPairingBtn");
    await session.emit("unlinked");
    await session.page.waitForFunction(() => document.querySelector(".pv-subtitle")?.textContent === "Not signed in");
    assert.deepEqual(await signInBox(session), { texts: ["Sign in required", "Sign in or create account"], buttons: ["signInBtn"] });
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("start_pairing failures show the prefix once and stay idle", async () => {
  const cases = [
    ["Couldn't start sign-in: can't reach api.duskwatch.example", "Couldn't start sign-in: can't reach api.duskwatch.example"],
    ["Failed to open pairing URL: no browser is set", "Couldn't start sign-in: Failed to open pairing URL: no browser is set"],
    ["Task join error: cancelled", "Couldn't start sign-in: Task join error: cancelled"],
    ["Couldn't start sign-in: Couldn't start sign-in: twice", "Couldn't start sign-in: Couldn't start sign-in: twice"],
  ];
  const queue = cases.map(([error]) => reject(error));
  const session = await harness.openPage({ commands: unlinkedCommands({ start_pairing: () => queue.shift() }) });
  try {
    await startedUp(session);
    for (const [error, shown] of cases) {
      const before = session.callsOf("start_pairing").length;
      await session.page.click("#signInBtn");
      await session.waitFor(() => session.callsOf("start_pairing").length > before);
      await session.page.waitForFunction((t) => document.querySelector(".pairing-error")?.textContent === t, shown);
      assert.equal(await textOf(session, ".sign-in-prompt"), "Sign in required", error);
    }
  } finally {
    await session.close();
  }
});

test("Copy code puts the whole pairing address on the clipboard and reverts after 1400 ms", async () => {
  const session = await harness.openPage({
    commands: unlinkedCommands({ start_pairing: { pair_url: PAIR_URL } }),
    permissions: ["clipboard-read", "clipboard-write"],
  });
  try {
    await startedUp(session);
    await session.page.click("#signInBtn");
    const button = session.page.locator("#pvCopyCodeBtn");
    await button.waitFor();
    await session.clock.pauseAt(new Date("2025-03-03T12:05:00Z"));

    await button.click();
    await session.page.waitForFunction(() => document.getElementById("pvCopyCodeBtn").textContent === "Copied");
    assert.equal(await session.page.evaluate(() => navigator.clipboard.readText()), PAIR_URL);
    await session.clock.runFor(1399);
    assert.equal(await button.textContent(), "Copied");
    await session.clock.runFor(1);
    assert.equal(await button.textContent(), "Copy code");

    await session.page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied", "NotAllowedError"));
    });
    await button.click();
    await session.page.waitForFunction(() => document.getElementById("pvCopyCodeBtn").textContent === "Copy failed");
    await session.clock.runFor(1400);
    assert.equal(await button.textContent(), "Copy code");

    // Without a clipboard a click does nothing.
    await session.page.evaluate(() => Object.defineProperty(navigator, "clipboard", { value: undefined }));
    await button.click();
    await session.clock.runFor(10);
    assert.equal(await button.textContent(), "Copy code");
  } finally {
    await session.close();
  }
});

test("the Quit row and Ctrl+Q quit from the sign-in view; a Windows page says Ctrl Q", async () => {
  const session = await harness.openPage({
    commands: unlinkedCommands(),
    userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Edg/120.0",
  });
  try {
    await startedUp(session);
    assert.equal(await textOf(session, "#quitBtn .menu-shortcut"), "Ctrl Q");
    await session.page.click("#quitBtn");
    await session.page.keyboard.press("Control+q");
    await session.waitFor(() => session.callsOf("quit_app").length === 2);
  } finally {
    await session.close();
  }
});

test("the sign-in view's three states, light and dark", async () => {
  for (const colorScheme of ["light", "dark"]) {
    const session = await harness.openPage({
      colorScheme,
      commands: unlinkedCommands({
        start_pairing: sequence(reject("Couldn't start sign-in: can't reach api.duskwatch.example"), { pair_url: PAIR_URL }),
        open_pairing_url_again: reject("Failed to open URL: no default browser is configured on this computer"),
      }),
    });
    try {
      await startedUp(session);
      await session.page.click("#signInBtn");
      await session.page.locator(".pairing-error").waitFor();
      await session.screenshot(`sign-in-idle-error-${colorScheme}`);
      await session.page.click("#signInBtn");
      await session.page.locator("#openAgainBtn").waitFor();
      await session.page.click("#openAgainBtn");
      await session.page.locator(".pairing-error").waitFor();
      await fitted(session);
      await session.screenshot(`sign-in-waiting-${colorScheme}`);
      await session.emit("pairing-expired");
      await fitted(session);
      await session.screenshot(`sign-in-expired-${colorScheme}`);
    } finally {
      await session.close();
    }
  }
});
