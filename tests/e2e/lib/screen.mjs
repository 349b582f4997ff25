// Reading screenshots (PNG files) pixel by pixel, through ImageMagick.
import { execFileSync } from 'node:child_process';

// { width, height, at(x, y) -> [r, g, b] } of a PNG file.
export function readImage(path) {
  const [width, height] = execFileSync('identify', ['-format', '%w %h', path], { encoding: 'utf8' })
    .trim().split(' ').map(Number);
  const data = execFileSync('convert', [path, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 28 });
  return {
    width,
    height,
    at(x, y) {
      const i = (y * width + x) * 3;
      return [data[i], data[i + 1], data[i + 2]];
    },
  };
}

export const sameColour = (a, b, tolerance = 12) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

// A GTK warning bar (GtkInfoBar, warning type: a warm beige band across the
// window) in a screenshot of the window: { top, bottom, button: { x, y } },
// the button being the one at the bar's right end, or null when there is
// no such band of at least 20 rows. Coordinates are the image's.
export function warningBar(path) {
  const img = readImage(path);
  const warm = ([r, , b]) => r >= 200 && r - b >= 15;
  const column = img.width - 2;
  let top = -1;
  for (let y = 0; y < img.height; y++) {
    if (!warm(img.at(column, y))) {
      if (top >= 0 && y - top >= 20) return withButton(img, top, y - 1, warm);
      top = -1;
    } else if (top < 0) {
      top = y;
    }
  }
  return null;
}

function withButton(img, top, bottom, warm) {
  const y = Math.round((top + bottom) / 2);
  let x = img.width - 1;
  while (x > 0 && warm(img.at(x, y))) x--;
  const right = x;
  // The button ends where the bar's colour comes back for a few pixels.
  while (x > 3 && !(warm(img.at(x, y)) && warm(img.at(x - 1, y)) && warm(img.at(x - 2, y)))) x--;
  const left = x;
  const button = right - left >= 20 ? { x: Math.round((left + right) / 2), y } : null;
  return { top, bottom, button };
}
