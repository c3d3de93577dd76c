// The interactive view of a run: the structure in 3-D coloured by current,
// the 3-D pattern, polar cuts, impedance/SWR/gain against frequency, L-network
// matching and the power budget.  The run's numbers are embedded in the page
// as JSON (element #zuv-data); nothing is fetched.
import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { lNetworks, swr, si } from "./lnetwork.js";

const data = JSON.parse(document.getElementById("zuv-data").textContent);
const state = { f: 0, z0: data.z0, showPattern: true };
const $ = (id) => document.getElementById(id);

// ---- colours -------------------------------------------------------------
// A perceptual blue-green-yellow-red ramp for 0..1.
function ramp(t) {
  t = Math.min(1, Math.max(0, t));
  const stops = [[0.19, 0.07, 0.23], [0.1, 0.45, 0.85], [0.1, 0.75, 0.55], [0.95, 0.85, 0.15], [0.85, 0.15, 0.1]];
  const s = t * (stops.length - 1), i = Math.min(stops.length - 2, Math.floor(s)), u = s - i;
  const a = stops[i], b = stops[i + 1];
  return new THREE.Color(a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u, a[2] + (b[2] - a[2]) * u);
}

function legend(id, lo, hi, unit) {
  const el = $(id);
  const grad = [0, 0.25, 0.5, 0.75, 1].map((t) => `#${ramp(t).getHexString()} ${t * 100}%`).join(",");
  el.innerHTML = `<div class="bar" style="background:linear-gradient(to right,${grad})"></div>` +
    `<div class="ticks"><span>${lo}</span><span>${unit}</span><span>${hi}</span></div>`;
}

// ---- 3-D view ------------------------------------------------------------
const canvas = $("view3d");
const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(window.devicePixelRatio || 1);
const scene = new THREE.Scene();
scene.background = new THREE.Color(0xf7f7f4);
const camera = new THREE.PerspectiveCamera(40, 1, 1e-4, 1e6);
camera.up.set(0, 0, 1);
const controls = new OrbitControls(camera, canvas);
scene.add(new THREE.AmbientLight(0xffffff, 0.65));
const sun = new THREE.DirectionalLight(0xffffff, 0.9);
sun.position.set(1, -2, 3);
scene.add(sun);
let structureGroup = null, patternGroup = null, groundGroup = null;

function structureOf(f) { return data.structures[data.frequencies[f].structure]; }

function extent(st) {
  const box = new THREE.Box3();
  const s = st.segments;
  for (let i = 0; i < s.seg.length; i++) {
    for (const k of [-0.5, 0.5]) {
      box.expandByPoint(new THREE.Vector3(s.c[3 * i] + k * s.len[i] * s.d[3 * i], s.c[3 * i + 1] + k * s.len[i] * s.d[3 * i + 1],
        s.c[3 * i + 2] + k * s.len[i] * s.d[3 * i + 2]));
    }
  }
  const p = st.patches;
  for (let i = 0; i < p.patch.length; i++) box.expandByPoint(new THREE.Vector3(p.c[3 * i], p.c[3 * i + 1], p.c[3 * i + 2]));
  if (box.isEmpty()) box.expandByPoint(new THREE.Vector3(0, 0, 0));
  return box;
}

function buildStructure() {
  const fr = data.frequencies[state.f], st = structureOf(state.f);
  if (structureGroup) scene.remove(structureGroup);
  structureGroup = new THREE.Group();
  const s = st.segments, cur = fr.segmentCurrent;
  const imax = Math.max(1e-30, ...cur, ...fr.patchCurrent);
  const box = extent(st), size = box.getSize(new THREE.Vector3()).length() || 1;
  const minTube = size * 0.004;
  const srcSet = new Set(fr.ports.map((p) => p.absSeg));
  for (let i = 0; i < s.seg.length; i++) {
    const dir = new THREE.Vector3(s.d[3 * i], s.d[3 * i + 1], s.d[3 * i + 2]);
    const r = Math.max(s.r[i], minTube);
    const geo = new THREE.CylinderGeometry(r, r, s.len[i], 10, 1);
    const mat = new THREE.MeshLambertMaterial({ color: ramp(cur[i] / imax) });
    const m = new THREE.Mesh(geo, mat);
    m.position.set(s.c[3 * i], s.c[3 * i + 1], s.c[3 * i + 2]);
    m.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), dir.normalize());
    structureGroup.add(m);
    const mark = srcSet.has(s.seg[i]) ? 0xd01010 : s.loaded[i] ? 0xe0a000 : null;
    if (mark !== null) {
      const ring = new THREE.Mesh(new THREE.SphereGeometry((mark === 0xd01010 ? 2.6 : 1.6) * r + size * (mark === 0xd01010 ? 0.006 : 0.003), 16, 12),
        new THREE.MeshLambertMaterial({ color: mark, transparent: true, opacity: 0.55 }));
      ring.position.copy(m.position);
      structureGroup.add(ring);
    }
  }
  const p = st.patches;
  for (let i = 0; i < p.patch.length; i++) {
    const side = Math.sqrt(p.area[i]);
    const t1 = new THREE.Vector3(p.t1[3 * i], p.t1[3 * i + 1], p.t1[3 * i + 2]).multiplyScalar(side / 2);
    const t2 = new THREE.Vector3(p.t2[3 * i], p.t2[3 * i + 1], p.t2[3 * i + 2]).multiplyScalar(side / 2);
    const c = new THREE.Vector3(p.c[3 * i], p.c[3 * i + 1], p.c[3 * i + 2]);
    const q = [c.clone().sub(t1).sub(t2), c.clone().add(t1).sub(t2), c.clone().add(t1).add(t2), c.clone().sub(t1).add(t2)];
    const geo = new THREE.BufferGeometry().setFromPoints([q[0], q[1], q[2], q[0], q[2], q[3]]);
    geo.computeVertexNormals();
    const mat = new THREE.MeshLambertMaterial({ color: ramp(fr.patchCurrent[i] / imax), side: THREE.DoubleSide });
    structureGroup.add(new THREE.Mesh(geo, mat));
  }
  scene.add(structureGroup);
  legend("legend-current", "0", si(imax, "A"), "|I|");
  if (groundGroup) scene.remove(groundGroup);
  groundGroup = null;
  if (fr.ground > 0) {
    const r = Math.max(size * 1.2, 1e-3);
    const g = new THREE.GridHelper(2 * r, 20, 0x8a7a5a, 0xc8bfa8);
    g.rotation.x = Math.PI / 2;
    groundGroup = new THREE.Group();
    groundGroup.add(g);
    const plane = new THREE.Mesh(new THREE.PlaneGeometry(2 * r, 2 * r),
      new THREE.MeshBasicMaterial({ color: 0xb8a888, transparent: true, opacity: 0.25, side: THREE.DoubleSide }));
    groundGroup.add(plane);
    scene.add(groundGroup);
  }
  return { box, size };
}

// The pattern request of the selected frequency that covers a 2-D grid.
function spherePattern(fr) {
  return fr.patterns.find((p) => p.nTheta > 1 && p.nPhi > 1 && p.gain.length === p.nTheta * p.nPhi) || null;
}

function buildPattern(size) {
  if (patternGroup) scene.remove(patternGroup);
  patternGroup = null;
  const fr = data.frequencies[state.f], pat = spherePattern(fr);
  $("pattern-note").textContent = pat ? "" : "no pattern over a sphere or part of one at this frequency";
  $("legend-gain").style.display = pat ? "" : "none";
  if (!pat || !state.showPattern) return;
  const gmax = Math.max(...pat.gain), floor = gmax - 30;
  const radius = size * 0.9;
  const nt = pat.nTheta, np = pat.nPhi;
  const pos = [], col = [], idx = [];
  for (let j = 0; j < np; j++) {
    for (let i = 0; i < nt; i++) {
      const k = j * nt + i, g = Math.max(pat.gain[k], floor);
      const rr = radius * (g - floor) / (gmax - floor || 1);
      const th = pat.theta[k] * Math.PI / 180, ph = pat.phi[k] * Math.PI / 180;
      pos.push(rr * Math.sin(th) * Math.cos(ph), rr * Math.sin(th) * Math.sin(ph), rr * Math.cos(th));
      const c = ramp((g - floor) / (gmax - floor || 1));
      col.push(c.r, c.g, c.b);
    }
  }
  for (let j = 0; j + 1 < np; j++) {
    for (let i = 0; i + 1 < nt; i++) {
      const a = j * nt + i, b = a + 1, c = a + nt, d = c + 1;
      idx.push(a, b, d, a, d, c);
    }
  }
  const geo = new THREE.BufferGeometry();
  geo.setAttribute("position", new THREE.Float32BufferAttribute(pos, 3));
  geo.setAttribute("color", new THREE.Float32BufferAttribute(col, 3));
  geo.setIndex(idx);
  geo.computeVertexNormals();
  patternGroup = new THREE.Group();
  patternGroup.add(new THREE.Mesh(geo, new THREE.MeshLambertMaterial({ vertexColors: true, transparent: true,
    opacity: 0.6, side: THREE.DoubleSide, depthWrite: false })));
  patternGroup.add(new THREE.LineSegments(new THREE.WireframeGeometry(geo),
    new THREE.LineBasicMaterial({ color: 0x404040, transparent: true, opacity: 0.15 })));
  scene.add(patternGroup);
  legend("legend-gain", `${floor.toFixed(1)}`, `${gmax.toFixed(1)}`, "gain, dBi");
}

let framed = -1;
function draw3d() {
  const { box, size } = buildStructure();
  buildPattern(size);
  const st = data.frequencies[state.f].structure;
  if (framed !== st) {
    const c = box.getCenter(new THREE.Vector3());
    controls.target.copy(c);
    camera.position.copy(c).add(new THREE.Vector3(1.6, -2.2, 1.2).multiplyScalar(size || 1));
    camera.near = size * 1e-3;
    camera.far = size * 100;
    camera.updateProjectionMatrix();
    framed = st;
  }
}

function resize() {
  const w = canvas.clientWidth, h = canvas.clientHeight;
  renderer.setSize(w, h, false);
  camera.aspect = w / Math.max(1, h);
  camera.updateProjectionMatrix();
}
function animate() {
  controls.update();
  renderer.render(scene, camera);
  requestAnimationFrame(animate);
}

// ---- polar cuts (plain SVG) ------------------------------------------------
function polar(svgId, angles, gains, title) {
  const el = $(svgId);
  const W = 300, R = 120, cx = W / 2, cy = W / 2 + 8;
  const gmax = Math.max(...gains), floor = gmax - 40;
  const rad = (g) => R * (Math.max(g, floor) - floor) / (gmax - floor || 1);
  let s = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${W} ${W + 20}" class="polar">`;
  s += `<text x="${cx}" y="12" text-anchor="middle" class="title">${title}</text>`;
  for (let k = 0; k <= 4; k++) {
    const r = (R * k) / 4;
    s += `<circle cx="${cx}" cy="${cy}" r="${r}" class="grid"/>`;
    if (k > 0) s += `<text x="${cx + 2}" y="${cy - r + 10}" class="tick">${(floor + (40 * k) / 4).toFixed(0)}</text>`;
  }
  for (let a = 0; a < 360; a += 30) {
    const t = (a * Math.PI) / 180;
    s += `<line x1="${cx}" y1="${cy}" x2="${cx + R * Math.sin(t)}" y2="${cy - R * Math.cos(t)}" class="grid"/>`;
    s += `<text x="${cx + (R + 10) * Math.sin(t)}" y="${cy - (R + 10) * Math.cos(t) + 3}" text-anchor="middle" class="tick">${a}\u00b0</text>`;
  }
  const pts = angles.map((a, i) => {
    const t = (a * Math.PI) / 180;
    return `${(cx + rad(gains[i]) * Math.sin(t)).toFixed(2)},${(cy - rad(gains[i]) * Math.cos(t)).toFixed(2)}`;
  });
  s += `<polyline points="${pts.join(" ")}" class="trace"/>`;
  s += `<text x="${cx}" y="${W + 16}" text-anchor="middle" class="tick">dBi, maximum ${gmax.toFixed(2)}</text></svg>`;
  el.innerHTML = s;
}

const sameAngle = (a, b) => Math.abs((((a - b) % 360) + 540) % 360 - 180) < 1e-6;
const deg = (a) => `${Number(a.toFixed(2))}\u00b0`;

// The pattern of a frequency the cuts and figures show: the one with the
// largest gain among those with more than one direction.
function shownPattern(fr) {
  let best = null;
  for (const p of fr.patterns) {
    if (p.gain.length < 2) continue;
    if (!best || (p.merit && (!best.merit || p.merit.gain > best.merit.gain))) best = p;
  }
  return best;
}

// Points of a cut as [angle, gain], sorted by angle, one per angle.
function cutPoints(list) {
  list.sort((a, b) => a[0] - b[0]);
  return list.filter((p, i) => i === 0 || Math.abs(p[0] - list[i - 1][0]) > 1e-6);
}

function drawCuts() {
  const fr = data.frequencies[state.f];
  const pat = shownPattern(fr);
  $("cut-a").innerHTML = $("cut-b").innerHTML = "";
  if (!pat) { $("cuts-note").textContent = "no pattern at this frequency"; return; }
  $("cuts-note").textContent = "";
  let k0 = 0;
  for (let k = 1; k < pat.gain.length; k++) if (pat.gain[k] > pat.gain[k0]) k0 = k;
  const phiMax = pat.merit ? pat.merit.phi : pat.phi[k0], thetaMax = pat.merit ? pat.merit.theta : pat.theta[k0];
  // The elevation cut through the maximum's azimuth, both sides: phi at
  // positive angles, phi + 180 at negative ones (theta from the zenith).
  const el = [], az = [];
  for (let k = 0; k < pat.gain.length; k++) {
    if (sameAngle(pat.phi[k], phiMax)) el.push([pat.theta[k], pat.gain[k]]);
    else if (sameAngle(pat.phi[k], phiMax + 180)) el.push([-pat.theta[k], pat.gain[k]]);
    if (Math.abs(pat.theta[k] - thetaMax) < 1e-6) az.push([pat.phi[k], pat.gain[k]]);
  }
  const e = cutPoints(el), a = cutPoints(az);
  const both = e.some((p) => p[0] < 0);
  if (e.length > 2) {
    polar("cut-a", e.map((p) => p[0]), e.map((p) => p[1]),
      `elevation cut, phi = ${deg(phiMax)}${both ? ` and ${deg((phiMax + 180) % 360)} (left)` : ""} (angle: theta)`);
  }
  if (a.length > 2) polar("cut-b", a.map((p) => p[0]), a.map((p) => p[1]), `azimuth cut, theta = ${deg(thetaMax)} (angle: phi)`);
  if (e.length <= 2 && a.length <= 2) {
    $("cuts-note").textContent = `the pattern at this frequency holds ${pat.gain.length} directions: ` +
      "no cut through its maximum has three or more to draw";
  }
  window.zuvView.cuts = { elevation: e, azimuth: a };
}

// ---- sweeps ----------------------------------------------------------------
let plots = [];
// One point per frequency, in increasing frequency (a deck may solve a
// frequency twice, e.g. a sweep and then a pattern at its centre: the first
// solution gives the impedance, any of them the gain).
function sweepSeries() {
  const byF = new Map(), text = new Map();
  for (const fr of data.frequencies) {
    text.set(fr.mhz, fr.mhzText);
    if (fr.ports.length && !byF.has(fr.mhz)) byF.set(fr.mhz, fr.ports[0].z);
  }
  const f = [...byF.keys()].sort((a, b) => a - b);
  const r = [], x = [], s = [];
  for (const k of f) {
    const z = byF.get(k);
    r.push(z[0]);
    x.push(z[1]);
    s.push(swr(z[0], z[1], state.z0));
  }
  // the maximum gain of every frequency with a pattern, sources or not
  const gf = data.frequencies.filter((fr) => fr.maxGain).map((fr) => [fr.mhz, fr.maxGain.gain]).sort((a, b) => a[0] - b[0]);
  return { f, r, x, s, text, gain: { f: gf.map((p) => p[0]), g: gf.map((p) => p[1]) } };
}

// The bands where SWR < 2, as [from, to] in MHz (linear between points).
function goodBands(f, s) {
  const bands = [];
  let start = null;
  for (let i = 0; i < f.length; i++) {
    const ok = s[i] < 2;
    if (ok && start === null) start = i > 0 ? f[i - 1] + (f[i] - f[i - 1]) * (s[i - 1] - 2) / (s[i - 1] - s[i]) : f[i];
    if (!ok && start !== null) {
      bands.push([start, f[i - 1] + (f[i] - f[i - 1]) * (2 - s[i - 1]) / (s[i] - s[i - 1])]);
      start = null;
    }
  }
  if (start !== null) bands.push([start, f[f.length - 1]]);
  return bands;
}

function drawSweeps() {
  for (const p of plots) p.destroy();
  plots = [];
  const d = sweepSeries();
  const box = $("sweeps");
  box.innerHTML = "";
  $("sweep-note").textContent = "";
  if (d.f.length < 2 && d.gain.f.length < 2) {
    box.textContent = d.f.length ? "one frequency: no sweep to plot" : "no source: no impedance to plot";
    return;
  }
  const width = Math.max(320, box.clientWidth - 10);
  const cursor = { show: true };
  const mark = (u) => {  // the selected frequency as a vertical line
    const fx = u.valToPos(data.frequencies[state.f].mhz, "x", true);
    const c = u.ctx;
    c.save(); c.strokeStyle = "#999"; c.setLineDash([4, 4]); c.beginPath();
    c.moveTo(fx, u.bbox.top); c.lineTo(fx, u.bbox.top + u.bbox.height); c.stroke(); c.restore();
  };
  const mk = (title, series, values, hooks = {}, xs = d.f, y = {}) => {
    const el = document.createElement("div");
    box.appendChild(el);
    const u = new uPlot({ title, width, height: 200, cursor, scales: { x: { time: false }, y },
      axes: [{ label: "frequency, MHz" }, { label: series[0].unit, space: 18 }],
      series: [{ label: "MHz" }, ...series.map((s) => ({ label: s.label, stroke: s.color, width: 2 }))],
      hooks: { draw: [mark, ...(hooks.draw || [])] } }, [xs, ...values], el);
    plots.push(u);
    return u;
  };
  if (d.f.length < 2) {
    drawGain(mk, d);
    return;
  }
  mk("input impedance", [{ label: "R, ohms", color: "#1565c0", unit: "ohms" }, { label: "X, ohms", color: "#c62828" }], [d.r, d.x]);
  const bands = goodBands(d.f, d.s);
  const shade = (u) => {
    const c = u.ctx;
    c.save(); c.fillStyle = "rgba(46,125,50,0.15)";
    for (const [a, b] of bands) {
      const x0 = u.valToPos(a, "x", true), x1 = u.valToPos(b, "x", true);
      c.fillRect(x0, u.bbox.top, x1 - x0, u.bbox.height);
    }
    c.restore();
  };
  // SWR above the chart's range is drawn at its top edge and marked there
  // with its value.
  const top = 20, over = d.s.map((v) => !(v <= top));
  const capped = d.s.map((v) => (v <= top ? v : top));
  const marks = (u) => {
    const c = u.ctx, step = Math.max(1, Math.ceil(over.filter(Boolean).length / 8));
    c.save(); c.fillStyle = "#b71c1c"; c.font = `${11 * devicePixelRatio}px sans-serif`; c.textAlign = "center";
    let n = 0;
    for (let i = 0; i < d.f.length; i++) {
      if (!over[i]) continue;
      const x = u.valToPos(d.f[i], "x", true), y = u.bbox.top;
      c.beginPath(); c.moveTo(x, y); c.lineTo(x - 4 * devicePixelRatio, y + 7 * devicePixelRatio);
      c.lineTo(x + 4 * devicePixelRatio, y + 7 * devicePixelRatio); c.closePath(); c.fill();
      if (n++ % step === 0) c.fillText(Number.isFinite(d.s[i]) ? d.s[i].toPrecision(3) : "\u221e", x, y + 18 * devicePixelRatio);
    }
    c.restore();
  };
  const anyOver = over.some(Boolean);
  mk(`SWR at ${state.z0} ohms (shaded: SWR < 2${anyOver ? `; \u25b2 above ${top}, with its value` : ""})`,
    [{ label: "SWR", color: "#2e7d32", unit: "SWR" }], [capped], { draw: [shade, marks] }, d.f,
    anyOver ? { range: (u, lo) => [Math.min(1, lo), top] } : {});
  drawGain(mk, d);
  let best = 0;
  for (let i = 1; i < d.s.length; i++) if (d.s[i] < d.s[best]) best = i;
  const bandText = bands.length ? bands.map(([a, b]) => `${a.toFixed(3)}\u2013${b.toFixed(3)} MHz`).join(", ") : "none";
  const overText = anyOver ? `; SWR above ${top} at ${over.filter(Boolean).length} of ${d.f.length} frequencies (up to ` +
    `${Math.max(...d.s.filter((v, i) => over[i])).toPrecision(3)})` : "";
  $("sweep-note").textContent = `lowest SWR ${d.s[best] < 1000 ? d.s[best].toFixed(3) : d.s[best].toPrecision(4)} at ${d.text.get(d.f[best])} MHz; SWR < 2: ${bandText}${overText}`;
  window.zuvView.sweep = { f: d.f, swr: d.s, best: d.f[best], bestText: d.text.get(d.f[best]), bands, over: over.filter(Boolean).length };
}

// Gain against frequency whenever two or more frequencies have a pattern.
function drawGain(mk, d) {
  window.zuvView.gainChart = d.gain.f.length > 1;
  if (d.gain.f.length > 1) {
    mk("maximum gain", [{ label: "gain, dBi", color: "#6a1b9a", unit: "dBi" }], [d.gain.g], {}, d.gain.f);
  }
}

// ---- tables ----------------------------------------------------------------
const fmt = (v, d = 4) => (v === null || v === undefined ? "\u2013" : Number(v).toPrecision(d));
// a power of microwatts or megawatts in a few characters (7.690e-5, not 0.00007690)
const fmtPower = (v) => (v === null || v === undefined ? "\u2013"
  : v !== 0 && (Math.abs(v) < 1e-3 || Math.abs(v) >= 1e6) ? Number(v).toExponential(3) : fmt(v));

function drawTables() {
  const fr = data.frequencies[state.f];
  let h = "";
  if (fr.ports.length) {
    // segments as the deck names them, the report's absolute number beside
    h += "<table><tr><th>tag</th><th>segment</th><th>(absolute)</th><th>R, ohms</th><th>X, ohms</th><th>SWR</th>" +
      "<th>power, W</th></tr>";
    for (const p of fr.ports) {
      h += `<tr><td>${p.tag}</td><td>${p.seg}</td><td>${p.absSeg}</td><td>${fmt(p.z[0], 6)}</td><td>${fmt(p.z[1], 6)}</td>` +
        `<td>${fmt(swr(p.z[0], p.z[1], state.z0))}</td><td>${fmtPower(p.power)}</td></tr>`;
    }
    h += "</table>";
  } else h += "<p>no voltage source at this frequency</p>";
  $("ports").innerHTML = h;

  let m = "";
  if (fr.ports.length) {
    const [r, x] = fr.ports[0].z;
    const nets = lNetworks(r, x, state.z0, fr.mhz);
    window.zuvView.networks = nets;
    if (!nets.length) m = "<p>no L-network (the load resistance is not positive)</p>";
    const e = (el) => `${el.kind} ${el.part === "L" ? "inductor" : "capacitor"}`;
    const v = (el) => `${e(el)} ${si(el.value, el.part === "L" ? "H" : "F")}`;
    const pass = (n) => {
      const series = n.load.kind === "series" ? n.load : n.source, shunt = n.load.kind === "series" ? n.source : n.load;
      return series.part === "L" && shunt.part === "C" ? "low-pass" : series.part === "C" && shunt.part === "L" ? "high-pass"
        : series.part === "C" ? "two capacitors" : "two inductors";
    };
    const heads = [];
    for (const n of nets) {
      const head = `${pass(n)}: ${e(n.load)} at the load, ${e(n.source)} towards the source`;
      heads.push(head);
      m += `<h3 class="net">${head}</h3><p>${v(n.load)} at the load; ${v(n.source)} towards the source</p>`;
    }
    window.zuvView.networkHeadings = heads;
  }
  $("matching").innerHTML = m || "<p>no source</p>";

  const pw = fr.power;
  $("power").innerHTML = pw
    ? `<table><tr><td>input</td><td>${fmt(pw.input)} W</td></tr><tr><td>radiated</td><td>${fmt(pw.radiated)} W</td></tr>` +
      `<tr><td>structure loss</td><td>${fmt(pw.structureLoss)} W</td></tr><tr><td>network loss</td><td>${fmt(pw.networkLoss)} W</td></tr>` +
      `<tr><td>structure efficiency</td><td>${fmt(pw.efficiency)} %</td></tr>` +
      (fr.maxGain && fr.maxGain.radiationEfficiency !== null
        ? `<tr><td>radiation efficiency</td><td>${fmt(100 * fr.maxGain.radiationEfficiency)} %</td></tr>` : "") +
      "</table><p class='note'>structure efficiency: input power less the losses in wires, loads and networks; " +
      "radiation efficiency: the part of the input power in the far field (less what a ground absorbs), " +
      "from a pattern over the whole sphere (the upper half over a ground)</p>"
    : "<p>no power budget for this excitation</p>";
  drawMerit(fr);
  $("fsel-label").textContent = `${fr.mhzText} MHz (\u03bb = ${fmt(fr.wavelength, 5)} m)` + (fr.maxGain
    ? `, maximum gain ${fr.maxGain.gain.toFixed(2)} dBi at theta ${deg(fr.maxGain.theta)}, phi ${deg(fr.maxGain.phi)}` : "");
}

// The figures of merit of the frequency's patterns.
function drawMerit(fr) {
  const pats = fr.patterns.filter((p) => p.merit);
  if (!pats.length) { $("merit").innerHTML = "<p>no pattern at this frequency</p>"; return; }
  const dB = (v) => (v === null ? "\u2013" : `${v.toFixed(2)} dB`), bw = (v) => (v === null ? "\u2013" : deg(v));
  // one row per figure, one column per pattern
  const rows = [
    ["maximum gain", (p) => `${p.merit.gain.toFixed(2)} dBi${p.directive ? " (directive)" : ""}`],
    ["direction", (p) => `theta ${deg(p.merit.theta)}, phi ${deg(p.merit.phi)}`],
    ["front/back", (p) => dB(p.merit.frontToBack)],
    ["front/rear", (p) => dB(p.merit.frontToRear)],
    ["beamwidth, azimuth", (p) => bw(p.merit.beamwidthAzimuth)],
    ["beamwidth, elevation", (p) => bw(p.merit.beamwidthElevation)],
    ["radiation efficiency", (p) => (p.merit.radiationEfficiency === null ? "\u2013" : `${fmt(100 * p.merit.radiationEfficiency)} %`)],
  ];
  let h = "<table class='merit'>";
  if (pats.length > 1) h += "<tr><th></th>" + pats.map((p, i) => `<th>pattern ${i + 1}</th>`).join("") + "</tr>";
  for (const [name, f] of rows) h += `<tr><th>${name}</th>` + pats.map((p) => `<td>${f(p)}</td>`).join("") + "</tr>";
  $("merit").innerHTML = h + "</table><p class='note'>front/back: against the opposite direction (over a ground the same " +
    "elevation behind); front/rear: against the strongest direction of the rear half; beamwidths between the half-power " +
    "points of the cuts through the maximum</p>";
}

function update() {
  draw3d();
  drawCuts();
  drawTables();
  for (const p of plots) p.redraw(false);
}

// ---- start -------------------------------------------------------------------
window.zuvView = { data, lNetworks, swr };
$("title").textContent = data.title || "ZUV-2D run";
document.title = (data.title || "ZUV-2D run").split("\n")[0];
$("deck").textContent = data.deck;
$("warnings").innerHTML = data.warnings.length
  ? "<ul>" + data.warnings.map((w) => `<li>${w.replace(/[<&]/g, (c) => (c === "<" ? "&lt;" : "&amp;"))}</li>`).join("") + "</ul>"
  : "<p>no warnings</p>";
const sel = $("fsel");
if (!data.frequencies.length) {
  document.body.insertAdjacentHTML("afterbegin", "<p class='empty'>The run computed no solution.</p>");
} else {
  sel.max = data.frequencies.length - 1;
  // open at the first frequency with a pattern
  state.f = Math.max(0, data.frequencies.findIndex((f) => f.patterns.some((p) => p.gain.length > 1)));
  sel.value = state.f;
  window.zuvView.state = state;
  sel.addEventListener("input", () => { state.f = Number(sel.value); update(); });
  $("z0").value = state.z0;
  $("z0").addEventListener("change", () => {
    const v = Number($("z0").value);
    if (v > 0) { state.z0 = v; drawSweeps(); drawTables(); }
  });
  $("showpat").addEventListener("change", (e) => { state.showPattern = e.target.checked; update(); });
  resize();
  window.addEventListener("resize", () => { resize(); drawSweeps(); });
  drawSweeps();
  update();
  animate();
}
window.zuvView.ready = true;
