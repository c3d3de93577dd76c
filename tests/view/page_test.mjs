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

// The comment cards of the deck of each page.
const commentsOf = new Map();

function runDeck(deck, name) {
  const html = path.join(work, `${name}.html`), out = path.join(work, `${name}.out`);
  execFileSync(binary, ["--quiet", "--html", html, deck, out], { cwd: work, stdio: "pipe" });
  commentsOf.set(html, readFileSync(deck, "utf8").split("\n").filter((l) => /^C[ME]/i.test(l))
    .map((l) => l.slice(2).trim()).filter((l) => l));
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

async function checkPage(browser, page_, report, expectSphere, checks = null) {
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
  // one entry per frequency: a frequency computed twice shows its first table
  const distinct = printed.filter((p, i) => printed.findIndex((q) => q.mhz === p.mhz) === i);
  assert.equal(swept.length, distinct.length, "one embedded port table per distinct printed frequency");
  assert.equal(await page.locator("#fsel").evaluate((el) => Number(el.max) + 1), data.frequencies.length,
    "one slider stop per frequency");
  assert.equal(new Set(data.frequencies.map((f) => f.mhz)).size, data.frequencies.length, "no frequency twice");
  swept.forEach((f, i) => {
    assert.ok(close(f.mhz, distinct[i].mhz, 1e-6), `frequency ${f.mhz} vs ${distinct[i].mhz}`);
    assert.ok(close(f.ports[0].z[0], distinct[i].r, 6e-6), `R ${f.ports[0].z[0]} vs ${distinct[i].r}`);
    assert.ok(close(f.ports[0].z[1], distinct[i].x, 6e-6), `X ${f.ports[0].z[1]} vs ${distinct[i].x}`);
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
  const shown = data.frequencies[await page.evaluate(() => window.zuvView.state.f)];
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
    // The page opens at a frequency with a pattern, with its cuts drawn.
    const opened = await page.evaluate(() => window.zuvView.state.f);
    assert.ok(data.frequencies[opened].patterns.length > 0, "opened at a frequency with a pattern");
    assert.equal(await page.locator("#cut-a svg polyline").count(), 1, "elevation cut drawn");
    assert.equal(await page.locator("#cut-b svg polyline").count(), 1, "azimuth cut drawn");
    assert.equal(await page.locator("#pattern-note").textContent(), "");
    // Another frequency without a pattern: no cuts; the cuts belong to the shown frequency.
    const bare = data.frequencies.findIndex((f) => !f.patterns.length);
    if (bare >= 0) {
      await page.locator("#fsel").evaluate((el, v) => { el.value = v; el.dispatchEvent(new Event("input")); }, bare);
      await page.waitForTimeout(200);
      assert.equal(await page.locator("#cut-a svg polyline").count(), 0, "cuts belong to the shown frequency");
      await page.locator("#fsel").evaluate((el, v) => { el.value = v; el.dispatchEvent(new Event("input")); }, opened);
      await page.waitForTimeout(200);
    }
    assert.deepEqual(errors, [], "script errors after changing the frequency");
  }
  // Nothing is cut off: the page needs no sideways scrolling, and every
  // table fits its section (a tiny input power or a long number must not
  // push the last column out of view).
  for (const width of [1300, 1000]) {
    await page.setViewportSize({ width, height: 1000 });
    await page.waitForTimeout(100);
    const overflow = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      tables: [...document.querySelectorAll("section table")]
        .map((t) => [t.closest("section").querySelector("h2").textContent,
          t.getBoundingClientRect().right - t.closest("section").getBoundingClientRect().right])
        .filter(([, d]) => d > 0),
    }));
    assert.ok(overflow.page <= 0, `${width} px wide: the page scrolls sideways by ${overflow.page} px`);
    assert.deepEqual(overflow.tables, [], `${width} px wide: tables wider than their section`);
  }
  await page.setViewportSize({ width: 1300, height: 1000 });
  // The polar cuts are never an empty box: a cut is drawn or a note says why not.
  const drawnCuts = await page.locator("#cut-a svg polyline, #cut-b svg polyline").count();
  const cutsNote = (await page.locator("#cuts-note").textContent()).trim();
  assert.ok(drawnCuts > 0 || cutsNote !== "", "polar cuts: nothing drawn and nothing said");
  // The two L-networks of a topology are told apart by their headings.
  const heads = await page.evaluate(() => window.zuvView.networkHeadings || []);
  assert.equal(new Set(heads).size, heads.length, `L-network headings repeat: ${heads}`);
  // The title holds every comment line.
  const title = await page.locator("#title").textContent();
  for (const line of commentsOf.get(page_)) assert.ok(title.includes(line), `title lacks ${line}`);
  if (checks) await checks(page, data);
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
  // A Yagi over ground: the elevation cut through the beam covers both
  // sides, the figures of merit agree with the embedded gains, and the
  // frequency computed twice is one stop of the slider.
  const ground = runDeck(path.join(source, "tests", "view", "yagi_ground.deck"), "yagi_ground");
  await checkPage(browser, ground.html, ground.report, true, async (page, data) => {
    const fr = data.frequencies[await page.evaluate(() => window.zuvView.state.f)];
    assert.equal(fr.mhzText, "300");
    const m = fr.maxGain, pat = fr.patterns[0];
    assert.ok(m && m.frontToBack > 3, `front-to-back of a Yagi: ${m && m.frontToBack}`);
    const gainAt = (t, p) => pat.gain[pat.theta.findIndex((x, k) => x === t && pat.phi[k] === p)];
    assert.ok(Math.abs(m.gain - gainAt(m.theta, m.phi) ) < 1e-9, "maximum where the grid has it");
    assert.ok(Math.abs(m.frontToBack - (m.gain - gainAt(m.theta, (m.phi + 180) % 360))) < 1e-9, "F/B from the grid");
    assert.ok(m.radiationEfficiency > 0.3 && m.radiationEfficiency < 0.99, `lossy ground: ${m.radiationEfficiency}`);
    const cuts = await page.evaluate(() => window.zuvView.cuts);
    assert.ok(cuts.elevation.some((p) => p[0] < 0) && cuts.elevation.some((p) => p[0] > 0), "both sides of the beam");
    assert.ok(cuts.elevation.every((p) => Math.abs(p[0]) <= 90), "only the upper half over ground");
    assert.ok(Math.abs(cuts.azimuth[0][0]) < 1e-9 && cuts.azimuth.length >= 72, "azimuth cut at the maximum's theta");
    const merit = await page.locator("#merit").textContent();
    assert.ok(merit.includes(`${m.frontToBack.toFixed(2)} dB`), `figures shown: ${merit}`);
    assert.equal(await page.evaluate(() => window.zuvView.gainChart), false, "one pattern: no gain chart");
    // the source as the deck names it: tag 2, segment 6 of its 11 (17 in the report's count)
    const cells = await page.locator("#ports tr:nth-child(2) td").allTextContents();
    assert.deepEqual(cells.slice(0, 3), ["2", "6", "17"]);
  });
  // A swept small loop: SWR far above the chart marked with its values,
  // frequencies as the deck wrote them, gain against frequency.
  const loop = runDeck(path.join(source, "tests", "view", "loop_sweep.deck"), "loop_sweep");
  await checkPage(browser, loop.html, loop.report, true, async (page, data) => {
    assert.deepEqual(data.frequencies.map((f) => f.mhzText), ["6.95", "7", "7.05", "7.1", "7.15", "7.2", "7.25", "7.3"]);
    const sweep = await page.evaluate(() => window.zuvView.sweep);
    assert.equal(sweep.over, 8, "every SWR above the chart");
    assert.match(sweep.bestText, /^[67](\.\d\d?)?$/);
    const note = await page.locator("#sweep-note").textContent();
    assert.ok(note.includes("above 20") && !/\d{6,}/.test(note.replace(/SWR [0-9.e+]+ at/, "")), note);
    assert.equal(await page.evaluate(() => window.zuvView.gainChart), true, "gain against frequency");
    assert.ok((await page.locator("#fsel-label").textContent()).startsWith("6.95 MHz"));
  });
  // A small loop of copper fed far from resonance: an input power of tens of
  // microwatts and an SWR in the hundreds still fit the input table.
  const copper = runDeck(path.join(source, "examples", "loaded_loop.deck"), "loaded_loop");
  await checkPage(browser, copper.html, copper.report, false);
  // Forward and back only: a pattern of two directions holds no cut to draw.
  const twoWay = runDeck(path.join(source, "examples", "yagi_design.deck"), "yagi_design");
  await checkPage(browser, twoWay.html, twoWay.report, false);
  console.log(`ok: pages and screenshots in ${work}`);
} finally {
  await browser.close();
}
