// Small helpers shared by the bridge benchmarks: percentiles and a table.
export const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
export const median = (values) => percentile(values, 50);
export const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

// rows: [{ what, ...columns }]; columns: [[key, title], ...].
export function table(rows, columns, first = 'round trip') {
  const fmt = (n) => (typeof n === 'number' ? (Number.isFinite(n) ? n.toFixed(3) : String(n)) : String(n ?? ''));
  const width = Math.max(first.length, ...rows.map((r) => r.what.length)) + 2;
  const widths = columns.map(([, title]) => Math.max(12, title.length + 2));
  const lines = [first.padEnd(width) + columns.map(([, title], i) => title.padStart(widths[i])).join('')];
  for (const r of rows) {
    lines.push(r.what.padEnd(width) + columns.map(([key], i) => fmt(r[key]).padStart(widths[i])).join(''));
  }
  return lines.join('\n');
}
