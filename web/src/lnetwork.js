// L-networks that match a load impedance to a real reference resistance.
//
// Two topologies, each with up to two solutions:
//  - "shunt at the load, series towards the source": a susceptance across the
//    load brings the real part of its impedance to r0, a series reactance
//    then cancels what is left; possible when the load conductance G <= 1/r0.
//  - "series at the load, shunt towards the source": a series reactance brings
//    the real part of the admittance to 1/r0, a shunt susceptance cancels the
//    rest; possible when the load resistance R <= r0.
// Reactances become an inductor (X > 0) or a capacitor (X < 0) at the
// frequency; susceptances a capacitor (B > 0) or an inductor (B < 0).

function element(kind, value, hz) {
  const w = 2 * Math.PI * hz;
  if (kind === "series") {
    return value >= 0 ? { kind, part: "L", value: value / w, reactance: value }
                      : { kind, part: "C", value: -1 / (w * value), reactance: value };
  }
  return value >= 0 ? { kind, part: "C", value: value / w, susceptance: value }
                    : { kind, part: "L", value: -1 / (w * value), susceptance: value };
}

export function lNetworks(r, x, r0, mhz) {
  const hz = mhz * 1e6;
  const out = [];
  const d = r * r + x * x;
  if (!(d > 0) || !(r0 > 0) || !(r > 0)) return out;
  const g = r / d, b = -x / d;
  if (g * r0 <= 1) {
    const root = Math.sqrt(Math.max(0, g / r0 - g * g));
    for (const bt of root > 0 ? [root, -root] : [0]) {
      out.push({
        topology: "shunt at the load, series towards the source",
        load: element("shunt", bt - b, hz),
        source: element("series", (bt * r0) / g, hz),
      });
    }
  }
  if (r <= r0) {
    const root = Math.sqrt(Math.max(0, r * r0 - r * r));
    for (const xt of root > 0 ? [root, -root] : [0]) {
      out.push({
        topology: "series at the load, shunt towards the source",
        load: element("series", xt - x, hz),
        source: element("shunt", xt / (r * r0), hz),
      });
    }
  }
  return out;
}

export function swr(r, x, z0) {
  const nr = r - z0, ni = x, dr = r + z0, di = x;
  const rho = Math.sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
  return rho < 1 ? (1 + rho) / (1 - rho) : Infinity;
}

// A value with an SI prefix, e.g. 12.3 nH.
export function si(v, unit) {
  const p = [[1e-15, "f"], [1e-12, "p"], [1e-9, "n"], [1e-6, "\u00b5"], [1e-3, "m"], [1, ""], [1e3, "k"]];
  let best = p[0];
  for (const e of p) if (Math.abs(v) >= e[0]) best = e;
  return `${(v / best[0]).toPrecision(4)} ${best[1]}${unit}`;
}
