// Journeys through the web console in headless Chromium, as an administrator and a reader would
// walk them. Run by tests/BrowserJourneysTests.cpp against a service it started; each journey
// saves a screenshot in SCREENSHOT_DIR. Prints one line per journey and exits non-zero on the
// first failure.
import { chromium } from "playwright-core";
import path from "node:path";

const base = process.env.CONSOLE_URL;
const admin = { username: process.env.ADMIN_LOGIN, password: process.env.ADMIN_PASSWORD };
const reader = { username: "viewer", password: "Viewer-Pass-1" };
const shots = process.env.SCREENSHOT_DIR;
const kWait = 30000; // generous: the machine may be busy; a check cycle is 2 s

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
});

// A fresh browser signed in through the console's sign-in form.
async function newPage(credentials, width = 1366, height = 900) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  page.on("dialog", (dialog) => dialog.accept());
  await page.goto(`${base}/index.plp`);
  expect(/\/login\.plp/.test(page.url()), "a browser without a session gets the sign-in form, not " + page.url());
  await page.getByLabel("Account").fill(credentials.username);
  await page.getByLabel("Password").fill(credentials.password);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.waitForURL(/\/index\.plp/);
  return page;
}

function expect(condition, text) {
  if (!condition) {
    throw new Error(text);
  }
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, name), fullPage: true });
}

// No script error and no page wider than the window.
async function checkPage(page) {
  const body = await page.content();
  expect(!body.includes("Scripting Error"), "script error on " + page.url() + ": " + body.slice(0, 2000));
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  expect(overflow <= 1, page.url() + " is " + overflow + " px wider than the window");
  // A table that scrolls sideways inside its card hides columns just the same.
  const clipped = await page.evaluate(() =>
    Array.from(document.querySelectorAll(".table-wrap"))
      .filter((wrap) => wrap.scrollWidth - wrap.clientWidth > 1)
      .map((wrap) => (wrap.closest("section")?.querySelector("h2")?.innerText || "a table") + " by " + (wrap.scrollWidth - wrap.clientWidth) + " px"),
  );
  expect(clipped.length === 0, page.url() + " at " + (await page.evaluate(() => window.innerWidth)) + " px scrolls sideways: " + clipped.join(", "));
}

async function reloadUntil(page, condition, what) {
  const deadline = Date.now() + kWait;
  for (;;) {
    if (await condition()) {
      return;
    }
    if (Date.now() > deadline) {
      throw new Error("waited in vain for " + what + " on " + page.url());
    }
    await page.waitForTimeout(1000);
    await page.reload();
  }
}

const monitorUrl = (m) => `${base}/monitor.plp?g=Lab&c=web01&m=${encodeURIComponent(m)}`;

async function createMonitor(page, name) {
  await page.goto(`${base}/computer.plp?g=Lab&c=web01`);
  await page.getByRole("link", { name: "New monitor" }).click();
  await page.locator("#f-name").fill(name);
  await page.locator("input[name=interval]").fill("2");
  await page.getByRole("button", { name: "Create monitor" }).click();
  await page.waitForURL(/done=created/);
}

// Adds a filter item of the plug-in labelled kind, with the fields given by their labels.
async function addItem(page, monitor, kind, fields) {
  await page.goto(monitorUrl(monitor));
  const form = page.locator("form[action='/item.plp']");
  await form.locator("select[name=file]").selectOption({ label: kind });
  await form.getByRole("button", { name: /Add/ }).click();
  await page.waitForURL(/item\.plp/);
  for (const [label, value] of Object.entries(fields)) {
    await page.getByLabel(label, { exact: true }).fill(value);
  }
  await page.getByRole("button", { name: "Add filter item" }).click();
  await page.waitForURL(/monitor\.plp.*done=added/);
}

const journeys = [
  [
    "a ping to 127.0.0.1 comes out TRUE",
    async () => {
      const page = await newPage(admin);
      await page.goto(`${base}/groups.plp`);
      await page.locator("form:has(input[value=create]) input[name=name]").fill("Lab");
      await page.getByRole("button", { name: "Create group" }).click();
      await page.waitForURL(/group\.plp/);
      await page.locator("form:has(input[value=add]) input[name=name]").fill("web01");
      await page.getByRole("button", { name: "Add computer" }).click();
      await page.waitForURL(/computer\.plp/);
      await createMonitor(page, "Ping loopback");

      await page.goto(monitorUrl("Ping loopback"));
      const form = page.locator("form[action='/item.plp']");
      await form.locator("select[name=file]").selectOption({ label: "Ping" });
      await form.getByRole("button", { name: /Add/ }).click();
      const host = page.getByLabel("Host Name", { exact: true });
      expect((await host.inputValue()) === "web01", "the host field starts with the computer's name");
      await host.fill("127.0.0.1");
      await page.getByRole("button", { name: "Add filter item" }).click();
      await page.waitForURL(/done=added/);
      await reloadUntil(
        page,
        async () => (await page.locator("#filter .result.true").count()) > 0,
        "the ping item to show TRUE",
      );
      expect((await page.locator("#status .result.true").count()) === 1, "the monitor shows TRUE");
      await checkPage(page);
      await shot(page, "01-ping-monitor-true.png");
    },
  ],
  [
    "a closed port turns FALSE and a missing folder ERROR on the dashboard",
    async () => {
      const page = await newPage(admin);
      await createMonitor(page, "Closed port");
      await addItem(page, "Closed port", "TCP port", { "Host Name": "127.0.0.1", Port: "1" });
      await createMonitor(page, "Missing folder");
      await addItem(page, "Missing folder", "Disk space", { Path: "/no/such/folder" });
      await page.goto(`${base}/index.plp`);
      await reloadUntil(
        page,
        async () =>
          (await page.locator("#problems tr:has-text('Closed port') .result.false").count()) === 1 &&
          (await page.locator("#problems tr:has-text('Missing folder') .result.error").count()) === 1,
        "both problems on the dashboard",
      );
      const errors = await page.locator(".stat.error .value").innerText();
      const falses = await page.locator(".stat.false .value").innerText();
      expect(errors === "1" && falses === "1", `counts per state: ${errors} errors, ${falses} false`);
      // Problems come first: errors, then false results.
      const order = await page.locator("#problems tbody tr td:first-child").allInnerTexts();
      expect(order[0] === "Missing folder" && order[1] === "Closed port", "problem order: " + order.join(", "));
      await checkPage(page);
      await shot(page, "02-dashboard-with-problems.png");
    },
  ],
  [
    "the history filter finds one monitor's events",
    async () => {
      const page = await newPage(admin);
      await page.goto(`${base}/history.plp`);
      await page.locator("select[name=monitor]").selectOption("Closed port");
      await page.getByRole("button", { name: "Search" }).click();
      await page.waitForURL(/monitor=Closed/);
      await reloadUntil(
        page,
        async () => (await page.locator("table.history tbody tr").count()) > 0,
        "events of the closed-port monitor",
      );
      const monitors = await page.locator("table.history tbody tr td:nth-child(3)").allInnerTexts();
      expect(monitors.every((m) => m === "Closed port"), "only that monitor: " + monitors.join(", "));
      expect((await page.locator("table.history .kind.result-change").count()) > 0, "its result change is listed");
      await checkPage(page);
      await shot(page, "03-history-one-monitor.png");
    },
  ],
  [
    "a form refuses a bad MAC address and stores a good one as 12 hex digits",
    async () => {
      const page = await newPage(admin);
      await page.goto(monitorUrl("Ping loopback"));
      const form = page.locator("#tasks-true form[action='/task.plp']");
      await form.locator("select[name=file]").selectOption({ label: "Wake-on-LAN" });
      await form.getByRole("button", { name: /Add/ }).click();
      await page.waitForURL(/task\.plp/);
      const mac = page.getByLabel("MAC Address", { exact: true });
      await mac.fill("02:00:00:00:00:2G");
      await page.getByRole("button", { name: "Add task" }).click();
      await page.waitForLoadState();
      expect(!page.url().includes("done=added"), "a bad MAC address was stored");
      expect((await page.locator(".field-error").innerText()).includes("MAC address"), "the field says why");
      await checkPage(page);
      await shot(page, "04-bad-mac-refused.png");
      await page.getByLabel("MAC Address", { exact: true }).fill("02-00-00-00-00-21");
      await page.getByRole("button", { name: "Add task" }).click();
      await page.waitForURL(/done=added/);
      await page.locator("#tasks-true a.strong").first().click();
      const stored = await page.getByLabel("MAC Address", { exact: true }).inputValue();
      expect(stored === "020000000021", "stored as " + stored);
    },
  ],
  [
    "a read-only account sees no change form",
    async () => {
      const page = await newPage(admin);
      await page.goto(`${base}/account.plp?new=1`);
      await page.locator("#f-name").fill(reader.username);
      await page.locator("#f-rights").selectOption("Read only");
      await page.locator("#f-password").fill(reader.password);
      await page.locator("#f-confirm").fill(reader.password);
      await page.getByRole("button", { name: "Create account" }).click();
      await page.waitForURL(/accounts\.plp.*done=created/);

      const look = await newPage(reader);
      await look.goto(monitorUrl("Closed port"));
      expect((await look.locator("form[method=post]").count()) <= 1, "only the sign-out form is offered");
      expect((await look.locator("#status .result").count()) === 1, "the reader sees the status");
      await look.goto(`${base}/computer.plp?g=Lab&c=web01`);
      expect((await look.locator("#bulk").count()) === 0, "no bulk actions for a reader");
      expect((await look.locator("button:has-text('Remove')").count()) === 0, "no remove buttons");
      await checkPage(look);
      await shot(look, "05-read-only-computer.png");
    },
  ],
  [
    "sign out and sign in as another account in the same browser",
    async () => {
      const page = await newPage(admin);
      expect((await page.locator(".who b").innerText()) === admin.username, "signed in as the administrator");
      await page.locator(".who").getByRole("button", { name: "Sign out" }).click();
      await page.waitForURL(/logout\.plp/);
      expect((await page.locator(".alert.notice").innerText()).includes("signed out"), "the page says so");
      await page.goto(`${base}/index.plp`);
      expect(/\/login\.plp/.test(page.url()), "the ended session still opens pages: " + page.url());
      await page.getByLabel("Account").fill(reader.username);
      await page.getByLabel("Password").fill(reader.password);
      await page.getByRole("button", { name: "Sign in" }).click();
      await page.waitForURL(/\/index\.plp/);
      expect((await page.locator(".who b").innerText()) === reader.username, "signed in as the other account");
      expect((await page.locator(".who .badge").innerText()).startsWith("Read"), "with the other account's rights");
      expect((await page.locator("form[method=post]").count()) <= 1, "no change form for the reader");
      await checkPage(page);
      await shot(page, "13-signed-in-as-another-account.png");
    },
  ],
  [
    "a 255-character name wraps instead of pushing the buttons off the screen",
    async () => {
      const page = await newPage(admin);
      const longName = "<b>" + "W".repeat(248) + "</b>";
      await createMonitor(page, longName);
      for (const url of [`${base}/computer.plp?g=Lab&c=web01`, `${base}/index.plp`, monitorUrl(longName)]) {
        await page.goto(url);
        await checkPage(page);
        expect((await page.locator("b:has-text('WWWW')").count()) === 0, "the name is shown as text, not mark-up");
      }
      await page.goto(`${base}/computer.plp?g=Lab&c=web01`);
      const button = page.locator("tr:has-text('WWWW') button:has-text('Remove')");
      const box = await button.boundingBox();
      expect(box && box.x + box.width <= 1366, "the row's buttons stay on the screen");
      await shot(page, "06-long-name-1366px.png");
    },
  ],
  [
    "ping, TCP and web-page items chart their response times",
    async () => {
      const page = await newPage(admin);
      // The console itself is the server the TCP and web-page items check.
      await createMonitor(page, "Console answers");
      await addItem(page, "Console answers", "TCP port", { "Host Name": "127.0.0.1", Port: new URL(base).port });
      await addItem(page, "Console answers", "Web page", { URL: `${base}/login.plp` });
      const itemUrl = (monitor, item) =>
        `${base}/item.plp?g=Lab&c=web01&m=${encodeURIComponent(monitor)}&i=${encodeURIComponent(item)}`;
      for (const [monitor, item] of [
        ["Console answers", "TCP port monitor"],
        ["Console answers", "Web page monitor"],
        ["Ping loopback", "Ping monitor"],
      ]) {
        await page.goto(itemUrl(monitor, item));
        await reloadUntil(
          page,
          async () => (await page.locator("#chart svg circle.sample").count()) > 0,
          `response times of ${item} in the chart`,
        ).catch(async (error) => {
          throw new Error(error.message + "; the page says: " + (await page.locator("main").innerText()));
        });
      }
      const caption = await page.locator("#chart figcaption").innerText();
      expect(/^Average [0-9.]+ ms, fastest [0-9.]+ ms, slowest [0-9.]+ ms over [0-9]+ checks/.test(caption), "caption: " + caption);
      expect((await page.locator("#chart a.current").innerText()) === "Last hour", "the last hour is shown first");
      await checkPage(page);
      await shot(page, "10-response-time-chart.png");
      await page.getByRole("link", { name: "Last 7 days" }).click();
      await page.waitForURL(/range=7d/);
      expect((await page.locator("#chart svg circle.sample").count()) > 0, "the week holds the same checks");
      await checkPage(page);
    },
  ],
  [
    "event-log database: an unanswered save needs asking, and back to a local file takes the default file",
    async () => {
      const page = await newPage(admin);
      await page.goto(`${base}/eventlog.plp`);
      const settings = page.locator("#settings");
      await settings.locator("#f-odbc").selectOption({ label: "MySQL or MariaDB server" });
      await settings.locator("#f-server").fill("127.0.0.1");
      await settings.locator("#f-path").fill("pellion");
      await settings.getByRole("button", { name: "Save database settings" }).click();
      await page.waitForLoadState();
      expect(!page.url().includes("done="), "a server that does not answer was saved without asking");
      expect((await page.locator(".alert.error").innerText()).startsWith("Not saved."), "the page says it was not saved");
      expect(!(await page.content()).includes("Changes saved."), "'Changes saved.' beside the refusal");

      await settings.locator("input[name=anyway]").check();
      await settings.getByRole("button", { name: "Save database settings" }).click();
      await page.waitForURL(/done=saved-unanswered/);
      expect(!(await page.content()).includes("Changes saved."), "'Changes saved.' for a database that does not answer");
      expect((await page.locator(".alert.warning").innerText()).includes("does not answer"), "the warning says why");
      await checkPage(page);
      await shot(page, "11-eventlog-saved-unanswered.png");

      await settings.locator("#f-odbc").selectOption({ label: "Local database file" });
      await settings.getByRole("button", { name: "Save database settings" }).click();
      await page.waitForURL(/done=saved#/);
      const path = await settings.locator("#f-path").inputValue();
      expect(path.endsWith("/DataBase/VxEventLog.mdb"), "back to the default file, not " + path);
    },
  ],
  [
    "the dashboard is usable on a 390 px screen",
    async () => {
      const page = await newPage(admin, 390, 844);
      await page.goto(`${base}/index.plp`);
      await checkPage(page);
      await shot(page, "07-dashboard-390px.png");
      await page.goto(`${base}/computer.plp?g=Lab&c=web01`);
      await checkPage(page);
      await shot(page, "08-computer-390px.png");
      for (const url of [`${base}/groups.plp`, `${base}/group.plp?g=Lab`]) {
        await page.goto(url);
        await checkPage(page);
        expect((await page.locator(".state-counts .result.error").count()) === 1, url + " counts the error");
      }
      await shot(page, "09-group-390px.png");
    },
  ],
  [
    "every page fits a 390 px and a 1366 px screen",
    async () => {
      const pages = [
        ["history", "/history.plp"],
        ["syslog", "/syslog.plp"],
        ["eventlog", "/eventlog.plp"],
        ["accounts", "/accounts.plp"],
        ["service", "/stop.plp"],
        ["monitor", "/monitor.plp?g=Lab&c=web01&m=Closed%20port"],
        ["item", "/item.plp?g=Lab&c=web01&m=Ping%20loopback&i=Ping%20monitor"],
      ];
      for (const width of [390, 1366]) {
        const page = await newPage(admin, width, 900);
        for (const [name, url] of pages) {
          await page.goto(base + url);
          await checkPage(page);
          if (width === 390 || name === "history") {
            await shot(page, `12-${name}-${width}px.png`);
          }
        }
      }
    },
  ],
];

let failed = false;
for (const [name, journey] of journeys) {
  try {
    await journey();
    console.log("PASS " + name);
  } catch (error) {
    console.log("FAIL " + name + ": " + (error && error.stack ? error.stack : error));
    failed = true;
    break;
  }
}
await browser.close();
process.exit(failed ? 1 : 0);
