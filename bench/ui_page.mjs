// What both interface benchmarks open: the harness's app case signed in on My files, in a
// window-sized view.
export async function open_signed_in(world, token) {
  const page = await world.browser.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript((value) => (window.__hostModel = value), { token });
  await page.goto(`${world.harness}?case=app`);
  await page.locator(".side .who-email").waitFor();
  return page;
}
