import { initReactI18next } from "react-i18next";
import { createI18n } from "./setup";
import { choiceStore, pageStorage } from "./storage";

/** The page's one translation instance, initialised when the bundle loads. */
export const i18n = createI18n(choiceStore(pageStorage));
initReactI18next.init(i18n);
