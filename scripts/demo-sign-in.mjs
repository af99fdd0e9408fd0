// The demo's app on the virtual display, used through WebKitWebDriver as a person would use it:
// the sign-in dialog is photographed, the demo account signs in with the password the stand-in
// printed, and My files is photographed once it shows with the sign-in kept in the keyring.
// Usage: node scripts/demo-sign-in.mjs APP EMAIL PASSWORD DIALOG_PNG FILES_PNG
import { execFileSync, spawn } from "node:child_process";
import net from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

const [app, email, password, dialogShot, filesShot] = process.argv.slice(2);
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const DIALOG = "//*[@role='dialog' and @aria-label='Sign in']";

function free_port() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const port = await free_port();
const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { stdio: "ignore" });
const base = `http://127.0.0.1:${port}`;
let session = null;

async function call(method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${reply.value?.message ?? response.status}`);
  return reply.value;
}

const page = (script) => call("POST", `/session/${session}/execute/sync`, { script, args: [] });
const host = (cmd) =>
  call("POST", `/session/${session}/execute/async`, {
    script: `const done = arguments[0]; window.__lumen.invoke(${JSON.stringify(cmd)}).then(done, () => done(null));`,
    args: [],
  });

async function until(what, check, ms = 30_000) {
  const started = Date.now();
  for (;;) {
    const value = await check().catch(() => null);
    if (value) return value;
    if (Date.now() - started > ms) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const find = (xpath) =>
  until(xpath, async () => (await call("POST", `/session/${session}/element`, { using: "xpath", value: xpath }))[ELEMENT]);
const click = async (xpath) => call("POST", `/session/${session}/element/${await find(xpath)}/click`, {});
const type = async (xpath, text) => call("POST", `/session/${session}/element/${await find(xpath)}/value`, { text });
const field = (label) => `${DIALOG}//input[@id=//label[normalize-space()='${label}']/@for]`;

// Two frames and a moment more, so the picture shows what the page has just laid out. The picture
// is cut to the window, where WebDriver says it is: the virtual screen around it stays out.
async function screenshot(file) {
  await call("POST", `/session/${session}/execute/async`, {
    script: "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 500)));",
    args: [],
  });
  const { x, y, width, height } = await call("GET", `/session/${session}/window/rect`);
  execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "+repage", file]);
}

try {
  session = await until("WebKitWebDriver", async () => {
    const made = await call("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } } },
    });
    return made.sessionId;
  });
  const first = await until("the first screen", () =>
    page(`return document.querySelector('[role="dialog"][aria-label="Sign in"]') ? "dialog"
        : document.querySelector(".side .who-email") ? "signed in" : null;`),
  );
  if (first === "dialog") {
    await screenshot(dialogShot);
    console.log(`demo: screenshot of the sign-in dialog saved to ${dialogShot}`);
    await type(field("Email"), email);
    await type(field("Password"), password);
    await click(`${DIALOG}//button[normalize-space()='Sign in']`);
  } else {
    console.log("demo: the app started signed in with the token from the keyring");
  }
  const who = await until("My files", () =>
    page(`const items = document.querySelector('[aria-label="Items"]');
        const dialog = document.querySelector('[role="dialog"][aria-label="Sign in"]');
        return !dialog && items && items.textContent.includes("Welcome.txt")
          && document.querySelector(".side .who-email")?.textContent;`),
  );
  await until("the token in the keyring", async () => typeof (await host("token_get")) === "string");
  console.log(`demo: signed in as ${who}; the token is kept in the demo's keyring`);
  await screenshot(filesShot);
  console.log(`demo: screenshot of My files saved to ${filesShot}`);
} finally {
  if (session) await call("DELETE", `/session/${session}`).catch(() => undefined);
  driver.kill();
}
