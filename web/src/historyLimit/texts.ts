import type { FeatureTexts } from "../i18n/locales";

// The version-history card of the library detail and the system-library tab.
export const texts: FeatureTexts = {
  en: {
    historyLimit: {
      title: "Version history retention",
      current: "Currently:",
      keepAll: "Keep every version",
      keepNone: "Keep no history",
      keepDays: "Keep history for a number of days",
      days: "Days",
      currentDays_one: "{{count}} day",
      currentDays_few: "{{count}} days",
      currentDays_other: "{{count}} days",
      currentUnknown: "not known",
      unsavedChange: "unsaved change",
      save: "Save",
      wholeDaysOnly: "The retention period must be a whole number of days, greater than zero.",
      shortenTitle: "Keep less history?",
      shortenBody:
        "The new rule keeps less history than the current one. The server may then discard older file versions, and they cannot be brought back.",
      shortenConfirm: "Save the shorter rule",
      cancel: "Cancel",
    },
  },
  hu: {
    historyLimit: {
      title: "Verziótörténet megőrzése",
      current: "Jelenleg:",
      keepAll: "Minden verzió megőrzése",
      keepNone: "Nincs verziótörténet",
      keepDays: "Verziótörténet megőrzése adott számú napig",
      days: "Napok",
      currentDays_one: "{{count}} nap",
      currentDays_few: "{{count}} nap",
      currentDays_other: "{{count}} nap",
      currentUnknown: "nem ismert",
      unsavedChange: "nem mentett változás",
      save: "Mentés",
      wholeDaysOnly: "A megőrzési időnek nullánál nagyobb egész számú napnak kell lennie.",
      shortenTitle: "Kevesebb verziótörténet?",
      shortenBody:
        "Az új szabály rövidebb ideig őrzi a verziókat, mint a mostani. A szerver ezután törölheti a régebbi fájlverziókat, és azok nem hozhatók vissza.",
      shortenConfirm: "A rövidebb szabály mentése",
      cancel: "Mégse",
    },
  },
  ro: {
    historyLimit: {
      title: "Păstrarea istoricului versiunilor",
      current: "În prezent:",
      keepAll: "Păstrează toate versiunile",
      keepNone: "Nu păstra istoric",
      keepDays: "Păstrează istoricul un număr de zile",
      days: "Zile",
      currentDays_one: "{{count}} zi",
      currentDays_few: "{{count}} zile",
      currentDays_other: "{{count}} de zile",
      currentUnknown: "necunoscut",
      unsavedChange: "modificare nesalvată",
      save: "Salvează",
      wholeDaysOnly: "Perioada de păstrare trebuie să fie un număr întreg de zile, mai mare decât zero.",
      shortenTitle: "Păstrezi mai puțin istoric?",
      shortenBody:
        "Noua regulă păstrează mai puțin istoric decât cea actuală. Serverul poate apoi elimina versiunile mai vechi ale fișierelor, iar acestea nu mai pot fi recuperate.",
      shortenConfirm: "Salvează regula mai scurtă",
      cancel: "Anulează",
    },
  },
};
