import { en as frameEn } from "./en";
import { hu as frameHu } from "./hu";
import { ro as frameRo } from "./ro";
import type { TranslationTable } from "./types";

/**
 * A feature's own texts: each feature folder may hold a `texts.ts` exporting
 * `texts` with its groups for the three languages. They are merged over the
 * frame's tables group by group, so a feature can add keys to a group the
 * frame already has (for example `session`).
 */
export interface FeatureTexts {
  en: TranslationTable;
  hu: TranslationTable;
  ro: TranslationTable;
}

const featureModules = import.meta.glob<{ texts: FeatureTexts }>("../../*/texts.ts", { eager: true });

function merge(base: TranslationTable, lng: keyof FeatureTexts): TranslationTable {
  const out: TranslationTable = {};
  for (const [group, names] of Object.entries(base)) out[group] = { ...names };
  for (const path of Object.keys(featureModules).sort()) {
    for (const [group, names] of Object.entries(featureModules[path].texts[lng])) {
      out[group] = { ...(out[group] ?? {}), ...names };
    }
  }
  return out;
}

export const en = merge(frameEn, "en");
export const hu = merge(frameHu, "hu");
export const ro = merge(frameRo, "ro");
