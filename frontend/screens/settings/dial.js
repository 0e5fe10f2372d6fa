// Geometry and values of the memory dial. Angles are in degrees, 0 pointing
// up and growing clockwise; the dial sweeps 270°, from −135° (2 GB) to +135°
// (the maximum).
export const MIN_GB = 2;
export const SWEEP = 270;
export const START = -135;

/** The dial's maximum in GB for the machine's memory in MiB. */
export function dialMaxGb(totalMb) {
  return Math.max(MIN_GB, Math.round(totalMb / 1024 / 2) * 2);
}

/** The cap put on the memory fields on entry, in MiB (no 2 GB floor). */
export function memoryCapMb(totalMb) {
  return Math.round(totalMb / 1024 / 2) * 2048;
}

export function clampGb(v, maxGb) {
  return Math.min(maxGb, Math.max(MIN_GB, v));
}

/**
 * The value the dial shows for a stored maximum in MiB: whole GB on the
 * dial's range, and a maximum below its start as it is (0.5 for 512 MiB),
 * with the pointer at the start.
 */
export function dialValueGb(memoryMaxMb, maxGb) {
  const gb = memoryMaxMb / 1024;
  if (gb < MIN_GB) return Math.round(gb * 10) / 10;
  return clampGb(Math.floor(gb), maxGb);
}

function fraction(v, maxGb) {
  return maxGb === MIN_GB ? 0 : Math.max(0, (v - MIN_GB) / (maxGb - MIN_GB));
}

export function angleOf(v, maxGb) {
  return START + fraction(v, maxGb) * SWEEP;
}

export function valueAt(angle, maxGb) {
  return MIN_GB + ((angle - START) / SWEEP) * (maxGb - MIN_GB);
}

/** The pointer's angle around the centre, between −180° and 180°. */
export function pointerAngle(dx, dy) {
  return (Math.atan2(dx, -dy) * 180) / Math.PI;
}

/** A difference of two angles brought into −180°..180°. */
export function wrapDelta(d) {
  if (d > 180) return d - 360;
  if (d < -180) return d + 360;
  return d;
}

/** The value a drag to the accumulated angle selects: nearest even number. */
export function dragValue(accumulated, maxGb) {
  const a = Math.min(-START, Math.max(START, accumulated));
  return clampGb(Math.round(valueAt(a, maxGb) / 2) * 2, maxGb);
}

/** One mouse-wheel step: away from the user is up by 2. */
export function wheelValue(shown, deltaY, maxGb) {
  return deltaY < 0 ? Math.min(maxGb, shown + 2) : Math.max(MIN_GB, shown - 2);
}

/** The ticks: one per even value, on a circle of radius 76 around (80, 80). */
export function ticks(maxGb, shown) {
  const out = [];
  for (let v = MIN_GB; v <= maxGb; v += 2) {
    const a = angleOf(v, maxGb);
    const rad = (a * Math.PI) / 180;
    out.push({
      value: v,
      angle: a,
      left: (80 + 76 * Math.sin(rad) - 1.5).toFixed(1),
      top: (80 - 76 * Math.cos(rad) - 4.5).toFixed(1),
      lit: v <= shown,
    });
  }
  return out;
}

/**
 * The value a key gives the focused dial, or null for a key it ignores:
 * the arrows one step of 2 GB, Page Up and Page Down a quarter of the range
 * (at least two steps), Home the least and End the most.
 */
export function keyValue(key, shown, maxGb) {
  const page = Math.max(4, Math.round((maxGb - MIN_GB) / 8) * 2);
  const moves = {
    ArrowUp: shown + 2,
    ArrowRight: shown + 2,
    ArrowDown: shown - 2,
    ArrowLeft: shown - 2,
    PageUp: shown + page,
    PageDown: shown - page,
    Home: MIN_GB,
    End: maxGb,
  };
  return key in moves ? clampGb(moves[key], maxGb) : null;
}
