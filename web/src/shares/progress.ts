/** The bar's figures for a share-map build: percent, and the "done/total" detail when a total is known. */
export function progressFigures(done: number, total: number | null): { percent: number | null; fraction: string | null } {
  return {
    percent: total !== null && total > 0 ? Math.round((done / total) * 100) : null,
    fraction: total !== null ? `${done}/${total}` : null,
  };
}
