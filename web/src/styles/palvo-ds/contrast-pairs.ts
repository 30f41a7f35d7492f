/**
 * Every foreground/background pairing of design tokens that the interface
 * draws. Text needs 4.5:1; large text, control borders, focus rings, icons
 * and fills that carry meaning need 3:1. contrast-pairs.test.ts computes
 * each pair from tokens.css, so a token change cannot slip below.
 */
export type PairKind = "text" | "large" | "nonText";

export interface ContrastPair {
  name: string;
  fg: string;
  bg: string;
  kind: PairKind;
}

export const minimumContrast: Readonly<Record<PairKind, number>> = { text: 4.5, large: 3, nonText: 3 };

export const contrastPairs: readonly ContrastPair[] = [
  { name: "body text", fg: "--foreground", bg: "--background", kind: "text" },
  { name: "card text", fg: "--card-foreground", bg: "--card", kind: "text" },
  { name: "muted text on white", fg: "--muted-foreground", bg: "--background", kind: "text" },
  { name: "muted text on muted fills", fg: "--muted-foreground", bg: "--muted", kind: "text" },
  { name: "muted text on the page", fg: "--muted-foreground", bg: "--slate-100", kind: "text" },
  { name: "muted text on slate-50", fg: "--muted-foreground", bg: "--slate-50", kind: "text" },
  { name: "secondary text", fg: "--secondary-foreground", bg: "--secondary", kind: "text" },
  { name: "primary button", fg: "--primary-foreground", bg: "--primary", kind: "text" },
  { name: "destructive button", fg: "--destructive-foreground", bg: "--destructive", kind: "text" },
  { name: "destructive text", fg: "--destructive", bg: "--background", kind: "text" },
  { name: "placeholder", fg: "--placeholder", bg: "--background", kind: "text" },
  { name: "active pill", fg: "--status-active", bg: "--status-active-bg", kind: "text" },
  { name: "active text", fg: "--status-active", bg: "--background", kind: "text" },
  { name: "warning badge", fg: "--status-warning", bg: "--status-warning-bg", kind: "text" },
  { name: "warning line", fg: "--status-warning", bg: "--background", kind: "text" },
  { name: "warning line on the page", fg: "--status-warning", bg: "--slate-100", kind: "text" },
  { name: "error pill", fg: "--status-error", bg: "--status-error-bg", kind: "text" },
  { name: "error line", fg: "--status-error", bg: "--background", kind: "text" },
  { name: "info pill", fg: "--status-info", bg: "--status-info-bg", kind: "text" },
  { name: "info line", fg: "--status-info", bg: "--background", kind: "text" },
  { name: "inactive pill", fg: "--status-offline", bg: "--status-offline-bg", kind: "text" },
  { name: "trial pill", fg: "--status-trial", bg: "--status-trial-bg", kind: "text" },
  { name: "admin badge", fg: "--admin-amber", bg: "--admin-amber-bg", kind: "text" },
  { name: "unknown access over its stripes", fg: "--slate-950", bg: "--slate-400", kind: "text" },
  { name: "brand accent on its soft fill", fg: "--brand-corporate", bg: "--brand-corporate-soft", kind: "text" },
  { name: "focus ring", fg: "--ring", bg: "--background", kind: "nonText" },
  { name: "control border", fg: "--input", bg: "--background", kind: "nonText" },
  { name: "control border on the page", fg: "--input", bg: "--slate-100", kind: "nonText" },
  { name: "full access fill", fg: "--status-active", bg: "--background", kind: "nonText" },
  { name: "read-only access fill", fg: "--status-warning", bg: "--background", kind: "nonText" },
  { name: "no access fill", fg: "--status-error", bg: "--background", kind: "nonText" },
];
