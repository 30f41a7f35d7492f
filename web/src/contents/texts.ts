import type { FeatureTexts } from "../i18n/locales";

// The contents browser. `shares.cancel` is the cancel label of its delete confirmation.
export const texts: FeatureTexts = {
  en: {
    contents: {
      loading: "Loading…",
      empty: "This folder is empty.",
      path: "Folder path",
      columnName: "Name",
      columnSize: "Size",
      columnActions: "Actions",
      download: "Download",
      delete: "Delete",
      deleteConfirmTitle: "Delete permanently?",
      deleteIrreversible: "This cannot be undone from here.",
      total_one: "{{count}} item",
      total_few: "{{count}} items",
      total_other: "{{count}} items",
      previous: "Previous",
      next: "Next",
    },
    shares: {
      cancel: "Cancel",
    },
  },
  hu: {
    contents: {
      loading: "Betöltés…",
      empty: "Ez a mappa üres.",
      path: "Mappa útvonala",
      columnName: "Név",
      columnSize: "Méret",
      columnActions: "Műveletek",
      download: "Letöltés",
      delete: "Törlés",
      deleteConfirmTitle: "Végleges törlés?",
      deleteIrreversible: "Innen nem vonható vissza.",
      total_one: "{{count}} elem",
      total_few: "{{count}} elem",
      total_other: "{{count}} elem",
      previous: "Előző",
      next: "Következő",
    },
    shares: {
      cancel: "Mégse",
    },
  },
  ro: {
    contents: {
      loading: "Se încarcă…",
      empty: "Acest dosar este gol.",
      path: "Calea dosarului",
      columnName: "Nume",
      columnSize: "Dimensiune",
      columnActions: "Acțiuni",
      download: "Descarcă",
      delete: "Șterge",
      deleteConfirmTitle: "Ștergi definitiv?",
      deleteIrreversible: "Acțiunea nu poate fi anulată de aici.",
      total_one: "{{count}} element",
      total_few: "{{count}} elemente",
      total_other: "{{count}} de elemente",
      previous: "Înapoi",
      next: "Înainte",
    },
    shares: {
      cancel: "Anulează",
    },
  },
};
