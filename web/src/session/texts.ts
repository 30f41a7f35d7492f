import type { FeatureTexts } from "../i18n/locales";

// The frame's own session keys (connecting, errorTitle, signIn, the header and
// sign-out texts) live in the frame's tables; these are the rest of the group.
export const texts: FeatureTexts = {
  en: {
    session: {
      password: "Password",
      otp: "One-time code",
      otpHint: "Open your authenticator app and enter the six-digit code shown there.",
      verify: "Verify",
      version: "Version",
      edition: "Edition",
      features: "Capabilities",
      noFeatures: "The server reported no capabilities.",
    },
  },
  hu: {
    session: {
      password: "Jelszó",
      otp: "Egyszer használatos kód",
      otpHint: "Nyisd meg az authenticator alkalmazást, és írd be az ott látható hatjegyű kódot.",
      verify: "Ellenőrzés",
      version: "Verzió",
      edition: "Kiadás",
      features: "Képességek",
      noFeatures: "A szerver nem jelentett képességeket.",
    },
  },
  ro: {
    session: {
      password: "Parolă",
      otp: "Cod de unică folosință",
      otpHint: "Deschide aplicația de autentificare și introdu codul din șase cifre.",
      verify: "Verifică",
      version: "Versiune",
      edition: "Ediție",
      features: "Capabilități",
      noFeatures: "Serverul nu a raportat capabilități.",
    },
  },
};
