import type { FeatureTexts } from "../i18n/locales";

// The system-library tab.
export const texts: FeatureTexts = {
  en: {
    systemLibrary: {
      explanation: "Every new user receives the contents of this library in their own \"My Library\".",
      upload: "Upload files",
      uploaded: "Uploaded: {{names}}",
      progress: "{{current}} / {{total}}",
    },
  },
  hu: {
    systemLibrary: {
      explanation: "Minden új felhasználó megkapja ennek a könyvtárnak a tartalmát a saját \"My Library\" könyvtárában.",
      upload: "Fájlok feltöltése",
      uploaded: "Feltöltve: {{names}}",
      progress: "{{current}} / {{total}}",
    },
  },
  ro: {
    systemLibrary: {
      explanation: "Fiecare utilizator nou primește conținutul acestei biblioteci în propria \"My Library\".",
      upload: "Încarcă fișiere",
      uploaded: "Încărcate: {{names}}",
      progress: "{{current}} / {{total}}",
    },
  },
};
