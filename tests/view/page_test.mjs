// The HTML view in headless Chromium: the page of a dipole sweep and of a
// Yagi pattern loads without script errors, the 3-D canvas is not blank,
// the SWR chart's minimum is at the report's best frequency, the numbers
// embedded in the page are the report's, and every L-network the page
// proposes really transforms the input impedance into the reference.
//
// node page_test.mjs   (environment: ZUV_BINARY, ZUV_SOURCE_DIR, NODE_PATH
// with playwright-core, CHROMIUM); exits 77 (skipped) without Chromium.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import assert from "node:assert/strict";

const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
if (!existsSync(chromium)) {
  console.log(`SKIP: no Chromium at ${chromium} (Debian package chromium)`);
  process.exit(77);
}
const require = createRequire(path.join(process.env.NODE_PATH || ".", "x.js"));
const { chromium: launcher } = require("playwright-core");

const binary = process.env.ZUV_BINARY;
const source = process.env.ZUV_SOURCE_DIR;
const work = mkdtempSync(path.join(tmpdir(), "zuv-view-"));

function runDeck(deck, name) {
  const html = path.join(work, `${name}.html`), out = path.join(work, `${name}.out`);
  execFileSync(binary, ["--quiet", "--html", html, deck, out], { cwd: work, stdio: "pipe" });
  return { html, report: readFileSync(out, "utf8") };
}

// (MHz, R, X) of every antenna input parameters table of the report.
function reportImpedances(report) {
  const lines = report.split("\n");
  const out = [];
  let mhz = null;
  for (let i = 0; i < lines.length; i++) {
    const f = lines[i].match(/FREQUENCY\s*=\s*([0-9.E+-]+)\s*MHZ/);
    if (f) mhz = Number(f[1]);
    if (lines[i].includes("ANTENNA INPUT PARAMETERS")) {
      const row = lines[i + 4];
      const field = (k) => Number(row.slice(12 + 12 * k, 24 + 12 * k));
      out.push({ mhz, r: field(4), x: field(5) });
    }
  }
  return out;
}

const close = (a, b, rel) => Math.abs(a - b) <= rel * Math.max(Math.abs(a), Math.abs(b), 1e-12);

async function checkPage(browser, page_, report, expectSphere) {
  const page = await browser.newPage({ viewport: { width: 1300, height: 1000 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  // The page must not reach the network: any request but the file itself fails the test.
  page.on("request", (r) => { if (!r.url().startsWith("file://")) errors.push(`request to ${r.url()}`); });
  await page.goto(`file://${page_}`);
  await page.waitForFunction(() => window.zuvView && window.zuvView.ready, null, { timeout: 20000 });
  await page.waitForTimeout(300);
  assert.deepEqual(errors, [], "script errors");

  // The 3-D canvas shows something: many distinct colours.
  const colours = await page.evaluate(() => {
    const c = document.getElementById("view3d");
    const t = document.createElement("canvas");
    t.width = c.width; t.height = c.height;
    const g = t.getContext("2d");
    g.drawImage(c, 0, 0);
    const px = g.getImageData(0, 0, t.width, t.height).data;
    const seen = new Set();
    for (let i = 0; i < px.length; i += 16) seen.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
    return seen.size;
  });
  assert.ok(colours > 20, `3-D canvas looks blank (${colours} colours)`);

  const data = await page.evaluate(() => window.zuvView.data);
  const printed = reportImpedances(report);
  const swept = data.frequencies.filter((f) => f.ports.length);
  const distinct = [...new Map(printed.map((p) => [p.mhz, p])).values()];
  assert.equal(swept.length, printed.length, "one embedded port table per printed one");
  swept.forEach((f, i) => {
    assert.ok(close(f.mhz, printed[i].mhz, 1e-6), `frequency ${f.mhz} vs ${printed[i].mhz}`);
    assert.ok(close(f.ports[0].z[0], printed[i].r, 6e-6), `R ${f.ports[0].z[0]} vs ${printed[i].r}`);
    assert.ok(close(f.ports[0].z[1], printed[i].x, 6e-6), `X ${f.ports[0].z[1]} vs ${printed[i].x}`);
  });

  // The SWR chart's minimum is at the report's best frequency (z0 = 50).
  const sweep = await page.evaluate(() => window.zuvView.sweep || null);
  if (distinct.length > 1) {
    const swr = ({ r, x }) => { const a = Math.hypot(r - 50, x) / Math.hypot(r + 50, x); return (1 + a) / (1 - a); };
    assert.deepEqual(sweep.f, distinct.map((p) => p.mhz).sort((a, b) => a - b), "sweep in frequency order");
    const best = distinct.reduce((b, p) => (swr(p) < swr(b) ? p : b));
    assert.ok(sweep, "no sweep chart");
    assert.ok(close(sweep.best, best.mhz, 1e-9), `SWR minimum at ${sweep.best}, report's best ${best.mhz}`);
    assert.equal(await page.locator("#sweeps canvas").count() >= 2, true, "sweep charts drawn");
  }

  // Every L-network proposed at the shown frequency matches the input to z0:
  // the input impedance computed here from its component values is 50 ohms.
  const shown = data.frequencies[0];
  const nets = await page.evaluate(() => window.zuvView.networks || []);
  if (shown.ports.length) {
    assert.ok(nets.length >= 1, "no L-network proposed");
    const w = 2 * Math.PI * shown.mhz * 1e6;
    const cx = (re, im) => ({ re, im });
    const add = (a, b) => cx(a.re + b.re, a.im + b.im);
    const inv = (a) => { const d = a.re * a.re + a.im * a.im; return cx(a.re / d, -a.im / d); };
    const reactance = (e) => (e.part === "L" ? w * e.value : -1 / (w * e.value));
    const susceptance = (e) => (e.part === "C" ? w * e.value : -1 / (w * e.value));
    for (const n of nets) {
      let z = cx(shown.ports[0].z[0], shown.ports[0].z[1]);
      for (const e of [n.load, n.source]) {
        z = e.kind === "series" ? add(z, cx(0, reactance(e))) : inv(add(inv(z), cx(0, susceptance(e))));
      }
      assert.ok(Math.abs(z.re - 50) < 1e-6 * 50 && Math.abs(z.im) < 1e-6 * 50, `network gives ${z.re}${z.im}j`);
    }
  }
  if (expectSphere) {
    const pat = data.frequencies.find((f) => f.patterns.some((p) => p.nTheta > 1 && p.nPhi > 1));
    assert.ok(pat, "no pattern over a sphere embedded");
    assert.equal(await page.locator("#cut-a svg polyline").count(), 0, "cuts belong to the shown frequency");
    // select the pattern's frequency: its 3-D pattern and both cuts appear
    const k = data.frequencies.indexOf(pat);
    await page.locator("#fsel").evaluate((el, v) => { el.value = v; el.dispatchEvent(new Event("input")); }, k);
    await page.waitForTimeout(200);
    assert.equal(await page.locator("#cut-a svg polyline").count(), 1, "elevation cut drawn");
    assert.equal(await page.locator("#cut-b svg polyline").count(), 1, "azimuth cut drawn");
    assert.equal(await page.locator("#pattern-note").textContent(), "");
    assert.deepEqual(errors, [], "script errors after changing the frequency");
  }
  await page.screenshot({ path: page_.replace(/\.html$/, ".png") });
  await page.close();
}

const browser = await launcher.launch({
  executablePath: chromium,
  args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-gpu-sandbox"],
});
try {
  const dipole = runDeck(path.join(source, "examples", "dipole.deck"), "dipole");
  await checkPage(browser, dipole.html, dipole.report, false);
  const yagi = runDeck(path.join(source, "tests", "view", "yagi_sphere.deck"), "yagi");
  await checkPage(browser, yagi.html, yagi.report, true);
  console.log(`ok: pages and screenshots in ${work}`);
} finally {
  await browser.close();
}
