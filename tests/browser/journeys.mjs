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
